// A walk over a counted copy of a list, for callers that run foreign code at every member.
#pragma once

#include <kiv/containers/ListRaw.h>

#include <array>
#include <cstdint>
#include <memory>

namespace Kiv {

template <class List>
class SnapshotIterator;

/// Visits the members that the list had when the snapshot was taken. After that the list may
/// change or die. A member that only the snapshot still holds is released and not visited.
template <class Member>
class SnapshotIterator<ListRaw<Member>> {
 public:
  /// A snapshot of this many members allocates nothing.
  static constexpr std::uint32_t inlineCapacity = 8;

  explicit SnapshotIterator(ListRaw<Member> const* list) {
    if (list->count() > inlineCapacity) [[unlikely]] {
      spilled_ = std::make_unique<Member*[]>(list->count());
      position_ = spilled_.get();
    }
    Member** end = position_;
    for (Member* member = list->head(); member; member = ListRaw<Member>::next(*member)) {
      member->referencesInc();
      *end++ = member;
    }
    end_ = end;
    // A member that is being destroyed stays listed until its last destructor, with no holder.
    skipUnheld();
  }

  SnapshotIterator(SnapshotIterator const&) = delete;
  SnapshotIterator& operator=(SnapshotIterator const&) = delete;

  ~SnapshotIterator() {
    while (!done()) leave();
  }

  bool done() const { return position_ == end_; }
  Member* current() const { return done() ? nullptr : *position_; }

  void advance() {
    if (!done()) leave();
    skipUnheld();
  }

 private:
  void leave() { (*position_++)->referencesDec(); }

  void skipUnheld() {
    while (!done() && (*position_)->references() == 1) [[unlikely]] {
        leave();
      }
  }

  // Each entry from `position_` to `end_` holds one reference.
  std::array<Member*, inlineCapacity> inline_;
  std::unique_ptr<Member*[]> spilled_;
  Member** position_ = inline_.data();
  Member** end_;
};

}  // namespace Kiv
