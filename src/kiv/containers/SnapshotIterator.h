// A walk over a counted copy of a list, for callers that run foreign code at every member.
#pragma once

#include <kiv/containers/ListRaw.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

namespace Kiv {

template <class List>
class SnapshotIterator;

/// Visits the members that the list had when the snapshot was taken. After that the list may
/// change or die. A member that only the snapshot still holds is released and not visited.
///
/// The copy lives in a `Storage` that the caller declares first. The iterator itself is a few
/// pointers that no foreign code can reach, so a walk keeps them in registers while it calls out.
template <class Member>
class SnapshotIterator<ListRaw<Member>> {
 public:
  /// A snapshot of this many members allocates nothing.
  static constexpr std::uint32_t inlineCapacity = 8;

  /// Room for the copy. It must outlive the iterator that fills it.
  class Storage {
   public:
    Storage() = default;
    Storage(Storage const&) = delete;
    Storage& operator=(Storage const&) = delete;

   private:
    friend SnapshotIterator;
    using Spilled = std::unique_ptr<Member*[]>;

    Member** reserve(std::uint32_t count) {
      if (count > inlineCapacity) [[unlikely]] {
        spilled_ = spill(count);
        return spilled_.get();
      }
      return inline_.data();
    }
    // Out of line, so that the common case stays small enough to be inlined into the walk.
    [[gnu::noinline]] static Spilled spill(std::uint32_t count) {
      return std::make_unique_for_overwrite<Member*[]>(count);
    }

    std::array<Member*, inlineCapacity> inline_;
    Spilled spilled_;
  };

  // Everything here is inlined even where it is cold, for a call would take the iterator's
  // address and so keep its pointers in memory.
  [[gnu::always_inline]] SnapshotIterator(ListRaw<Member> const* list, Storage& storage)
      : SnapshotIterator(list, storage, list->head()) {}
  /// Copies the members from `first`, which is one of them or null, to the end.
  [[gnu::always_inline]] SnapshotIterator(ListRaw<Member> const* list, Storage& storage,
                                          Member* first)
      : position_(storage.reserve(list->count())), end_(position_) {
    for (Member* member = first; member; member = ListRaw<Member>::next(*member)) {
      member->referencesInc();
      *end_++ = member;
    }
    advance();
  }

  SnapshotIterator(SnapshotIterator const&) = delete;
  SnapshotIterator& operator=(SnapshotIterator const&) = delete;

  [[gnu::always_inline]] ~SnapshotIterator() {
    if (current_) current_->referencesDec();
    while (position_ != end_) (*position_++)->referencesDec();
  }

  bool done() const { return !current_; }
  /// Only while the walk is not done.
  Member& current() const {
    // Said, so that the next `advance` releases it without a test.
    if (!current_) __builtin_unreachable();
    return *current_;
  }

  /// Releases the current member, and moves to the next one that somebody else still holds.
  /// False, like `done`, at the end.
  [[gnu::always_inline]] bool advance() {
    if (current_) std::exchange(current_, nullptr)->referencesDec();
    while (position_ != end_) {
      Member* const next = *position_++;
      // A member that is being destroyed stays listed until its last destructor, with no holder.
      if (next->references() != 1) [[likely]] {
        current_ = next;
        return true;
      }
      next->referencesDec();
    }
    return false;
  }

 private:
  // `current_`, unless null, and each entry from `position_` to `end_` hold one reference.
  Member* current_ = nullptr;
  Member** position_;
  Member** end_;
};

}  // namespace Kiv
