// The untyped engine behind every keyed collection.
//
// Members are ordered by their bit-reversed hash, then by key. A bucket is a prefix of the reversed
// hash and each chain is sorted, so that order is the same at every table size: a walk can resume
// behind any member or key, whatever happened to the map meanwhile.
#pragma once

#include <kiv/containers/Ptr.h>

#include <cstdint>

namespace Kiv {

/// Reverses the bits within each byte, and then the bytes, which is one instruction.
constexpr unsigned bitReverse(unsigned word) {
  word = (word & 0x55555555U) << 1 | (word >> 1 & 0x55555555U);
  word = (word & 0x33333333U) << 2 | (word >> 2 & 0x33333333U);
  word = (word & 0x0f0f0f0fU) << 4 | (word >> 4 & 0x0f0f0f0fU);
  return __builtin_bswap32(word);
}
static_assert(bitReverse(1) == 0x80000000U && bitReverse(0x12345678U) == 0x1e6a2c48U);

/// The field through which a map chains a member to the next one of its bucket.
using ChainLink = Ptr<PtrInterface>;

/// What the engine needs to know about one type of member.
class HashMapVTableGeneric {
 public:
  /// The reversed hash of the member's key.
  virtual unsigned hash(PtrInterface const* member) const = 0;
  virtual bool keyEquals(void const* key, PtrInterface const* member) const = 0;
  /// Whether the key of `b`, or without `b` the given `key`, is less than the key of `a`. Having
  /// neither counts as less.
  virtual bool keyLessThan(void const* key, PtrInterface const* a, PtrInterface const* b) const = 0;
  virtual void setNext(PtrInterface* member, PtrInterface* next) const = 0;

 protected:
  ~HashMapVTableGeneric() = default;
};

class HashMapGeneric {
 public:
  class Walk;

  /// The bucket index of a position behind the last member.
  static constexpr int noBucket = -1;

  HashMapGeneric(HashMapGeneric const&) = delete;
  HashMapGeneric& operator=(HashMapGeneric const&) = delete;

  /// Changes whenever a member comes or goes.
  std::uint32_t version() const { return version_; }
  std::uint32_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  unsigned logBuckets() const { return logBuckets_; }
  /// The members that searches for a place in a chain have stepped over so far. It wraps. A walk
  /// that follows the chains adds nothing to it; one that searched at every step would add as much
  /// as the square of a crowded chain.
  std::uint32_t searchSteps() const { return searchSteps_; }

  int bucketOf(unsigned reversedHash) const {
    return static_cast<int>(std::uint64_t{reversedHash} >> (32 - logBuckets_));
  }
  /// Asks for the bucket of a key that is soon to be looked up or added.
  void prefetchBucket(unsigned reversedHash) const {
    __builtin_prefetch(&buckets_[bucketOf(reversedHash)]);
  }

  /// Adds `member` and holds it. Raises a `NameInUseException` if its `key` is taken.
  void newMemberG(Ptr<PtrInterface> const& member, void const* key);
  /// Takes `member` out. False if it was not in the map.
  bool deleteMember(Ptr<PtrInterface> const& member);
  void emptyAllBuckets();

  /// The first member, or the one that follows `member`, which need not be in the map any more.
  /// These three searches give null at the end, and store the bucket of their result.
  PtrInterface* findNextG(PtrInterface const* member, int* bucket) const;
  /// The head of the first chain behind `*bucket`.
  PtrInterface* findNextBucket(int* bucket) const;
  /// The member with `key`, or else the first one behind its place.
  PtrInterface* startAtHash(void const* key, unsigned reversedHash, int* bucket) const;
  /// The member that follows `member`, which the map holds at `*bucket` and has held since it
  /// last changed: the next one of its chain, or else as `findNextBucket`. Its cost does not grow
  /// with the chain, as that of `findNextG` does.
  PtrInterface* findSuccessor(PtrInterface const* member, int* bucket) const;
  /// The bucket in which `member` stands, or would stand.
  int bucketOfMember(PtrInterface const* member) const { return bucketOf(vTable_->hash(member)); }

 protected:
  /// `firstBuckets` is the size of the table that the first insertion allocates.
  HashMapGeneric(unsigned firstBuckets, HashMapVTableGeneric const* vTable,
                 std::uint16_t linkOffset);
  ~HashMapGeneric();

  PtrInterface* head(int bucket) const { return buckets_[bucket].get(); }

 private:
  /// A gap in a chain.
  struct Place {
    int bucket;
    PtrInterface* before;
    PtrInterface* behind;
  };

  int bucketCount() const { return 1 << logBuckets_; }
  /// How many buckets ahead a walk or a rehash asks for the members that it will read.
  static constexpr int lookAhead = 8;
  void prefetch(PtrInterface const* member) const;
  PtrInterface* next(PtrInterface const* member) const;
  Place placeBehind(unsigned reversedHash, void const* key, PtrInterface const* member) const;
  PtrInterface* firstFrom(Place place, int* bucket) const;
  void link(int bucket, PtrInterface* before, PtrInterface* member);
  void grow();

  std::uint32_t version_ = 0;
  std::uint32_t count_ = 0;
  HashMapVTableGeneric const* vTable_;
  std::uint8_t firstLogBuckets_;
  std::uint8_t logBuckets_ = 0;
  std::uint16_t linkOffset_;
  /// In the room before the next eight-byte boundary, so a map grows no larger.
  mutable std::uint32_t searchSteps_ = 0;
  /// Until the first insertion, one empty bucket that all maps share.
  ChainLink* buckets_;
};

/// Walks a map in its order, and holds the member it stands on. Members may come and go between
/// steps; while none does, a step follows the chain, and costs as little in a large map as in a
/// small one.
class HashMapGeneric::Walk {
 public:
  explicit Walk(HashMapGeneric const& map) : map_(map) {
    standOn(map.findNextG(nullptr, &bucket_));
  }
  /// At the member with `key`, or else at the first one behind its place.
  Walk(HashMapGeneric const& map, void const* key, unsigned reversedHash) : map_(map) {
    standOn(map.startAtHash(key, reversedHash, &bucket_));
  }

  /// Null at the end.
  Ptr<PtrInterface> const& current() const { return current_; }

  /// At the end it stays there.
  void advance() {
    if (!current_) return;
    standOn(map_.version() == version_ ? map_.findSuccessor(current_.get(), &bucket_)
                                       : map_.findNextG(current_.get(), &bucket_));
  }

 private:
  // The version is taken first: letting go of the member left behind can change the map again.
  void standOn(PtrInterface* member) {
    version_ = map_.version();
    current_.ptrAssign(member);
  }

  HashMapGeneric const& map_;
  std::uint32_t version_ = 0;
  int bucket_ = noBucket;
  Ptr<PtrInterface> current_;
};

}  // namespace Kiv
