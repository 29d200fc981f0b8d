// An intrusive list that holds no references, and the iterators that walk it in place.
#pragma once

#include <kiv/containers/Ptr.h>

#include <cstdint>
#include <utility>

namespace Kiv {

/// A collection whose iterators share one untyped core.
class BaseCollection {
 public:
  struct StrepIterator {
    BaseCollection const* collection = nullptr;
    /// Holds a reference, which the collection's hooks add and drop. Null at the end.
    PtrInterface* current = nullptr;
  };

  BaseCollection() = default;
  BaseCollection(BaseCollection const&) = delete;
  BaseCollection& operator=(BaseCollection const&) = delete;
  virtual ~BaseCollection() = default;

  /// Gives back what `iterator` holds.
  virtual void iteratorDelete(StrepIterator& iterator) const = 0;
  /// Lets a fresh copy of an iterator hold what the original holds.
  virtual void iteratorSpaceCopy(StrepIterator const& iterator) const = 0;
};

/// A collection of counted objects: an iterator keeps the member it stands on alive.
template <class Member>
class BaseRefCollection : public BaseCollection {
 public:
  void iteratorDelete(StrepIterator& iterator) const override {
    if (iterator.current) iterator.current->referencesDec();
  }
  void iteratorSpaceCopy(StrepIterator const& iterator) const override {
    if (iterator.current) iterator.current->referencesInc();
  }
};

template <class Member, bool counted>
class BaseIteratorConst : protected BaseCollection::StrepIterator {
 public:
  BaseIteratorConst(BaseIteratorConst const& other) : StrepIterator(other) {
    collection->iteratorSpaceCopy(*this);
  }
  BaseIteratorConst& operator=(BaseIteratorConst const&) = delete;
  virtual ~BaseIteratorConst() { collection->iteratorDelete(*this); }

  /// Null when the walk is over.
  Member* current() const { return static_cast<Member*>(StrepIterator::current); }

 protected:
  BaseIteratorConst(BaseCollection const& walked, Member* first) {
    collection = &walked;
    StrepIterator::current = first;
    walked.iteratorSpaceCopy(*this);
  }
};

/// A singly linked list threaded through each member's `notifieeNext`. It never keeps a member
/// alive: a member must leave before it dies, and can stand in one list at a time.
template <class Member>
class ListRaw : public BaseRefCollection<Member> {
 public:
  class LrIteratorConst;
  class LrIterator;

  ~ListRaw() override {
    Member* member = std::exchange(head_, nullptr);
    while (member) member = std::exchange(member->notifieeNext, nullptr);
    ++version_;
    count_ = 0;
  }

  /// Grows with every member that comes or goes.
  std::uint32_t version() const { return version_; }
  std::uint32_t count() const { return count_; }
  Member* head() const { return head_; }
  Member* tail() const { return tail_; }
  static Member* next(Member const& member) { return member.notifieeNext; }

  void pushFront(Member& member) { linkBehind(nullptr, member); }
  void pushBack(Member& member) { linkBehind(tail_, member); }

  /// Does nothing if `member` is not in the list. Its link stays as it is, so that a walk that
  /// stands on it can go on.
  void remove(Member const& member) {
    Member* before = nullptr;
    for (Member* at = head_; at != &member; at = at->notifieeNext) {
      if (!at) return;
      before = at;
    }
    linkOf(before) = member.notifieeNext;
    if (tail_ == &member) tail_ = before;
    ++version_;
    --count_;
  }

 private:
  Member*& linkOf(Member* before) { return before ? before->notifieeNext : head_; }

  void linkBehind(Member* before, Member& member) {
    member.notifieeNext = std::exchange(linkOf(before), &member);
    if (!member.notifieeNext) tail_ = &member;
    ++version_;
    ++count_;
  }

  std::uint32_t version_ = 0;
  std::uint32_t count_ = 0;
  Member* head_ = nullptr;
  Member* tail_ = nullptr;
};

template <class Member>
class ListRaw<Member>::LrIteratorConst : public BaseIteratorConst<Member, true> {
 protected:
  explicit LrIteratorConst(ListRaw const& list)
      : BaseIteratorConst<Member, true>(list, list.head()) {}
};

/// Walks the live list, holding the member it stands on and the one before. Code that may attach
/// or drop other members during the walk needs a `SnapshotIterator`.
template <class Member>
class ListRaw<Member>::LrIterator : public LrIteratorConst {
 public:
  explicit LrIterator(ListRaw const& list) : LrIteratorConst(list), version_(list.version()) {}

  /// The list's version when the walk began.
  std::uint32_t version() const { return version_; }
  /// Says that the walk already stands on the next member: one `advance` will not move.
  void advancedIs(bool advanced) { advanced_ = advanced; }

  void advance() {
    if (std::exchange(advanced_, false)) return;
    Member* const left = this->current();
    BaseCollection::StrepIterator::current = Ptr<Member>(next(*left)).release();
    previous_ = Ptr<Member>::adopt(left);
  }

 private:
  std::uint32_t version_;
  Ptr<Member> previous_;
  bool advanced_ = false;
};

}  // namespace Kiv
