// A list threaded through its members, newest first, that holds none of them.
#pragma once

#include <utility>

namespace Kiv {

/// A member's place in an `IntrusiveList`: the list that holds it, and the member after it. The
/// member keeps one and hands it out through `listLink()`; it stands in one list at a time. Only
/// the list changes it.
template <class Member>
class ListLink {
 public:
  class List;

  ListLink() = default;
  ListLink(ListLink const&) = delete;
  ListLink& operator=(ListLink const&) = delete;

  /// Null while the member stands in no list.
  List* list() const { return list_; }
  /// Null for the last member, and for one in no list.
  Member* next() const { return next_; }

 private:
  List* list_ = nullptr;
  Member* next_ = nullptr;
};

/// Members enter and leave by themselves. One that outlives the list must be let go of before the
/// list goes.
template <class Member>
class ListLink<Member>::List {
 public:
  List() = default;
  List(List const&) = delete;
  List& operator=(List const&) = delete;

  /// The newest member, or null.
  Member* first() const { return first_; }

  /// `member`, which stands in no list, comes first.
  void add(Member& member) {
    ListLink& link = member.listLink();
    link.list_ = this;
    link.next_ = std::exchange(first_, &member);
  }

  /// `member`, which stands in this list, leaves it.
  void remove(Member& member) {
    Member** at = &first_;
    while (*at != &member) at = &(*at)->listLink().next_;
    ListLink& link = member.listLink();
    *at = std::exchange(link.next_, nullptr);
    link.list_ = nullptr;
  }

  /// Every member leaves at once, each left in no list.
  void letGoOfAll() {
    for (Member* each = std::exchange(first_, nullptr); each;) {
      ListLink& link = each->listLink();
      link.list_ = nullptr;
      each = std::exchange(link.next_, nullptr);
    }
  }

 private:
  Member* first_ = nullptr;
};

template <class Member>
using IntrusiveList = typename ListLink<Member>::List;

}  // namespace Kiv
