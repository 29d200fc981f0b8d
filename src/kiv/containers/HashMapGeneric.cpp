#include <kiv/containers/Exception.h>
#include <kiv/containers/HashMapGeneric.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <utility>

namespace Kiv {
namespace {

/// Bucket indices are `int`s.
constexpr unsigned maxLogBuckets = 30;

constinit ChainLink sharedEmptyBucket;

// The count of search steps stands in what was padding.
static_assert(sizeof(HashMapGeneric) == 4 * sizeof(void*) || sizeof(void*) != 8);

}  // namespace

HashMapGeneric::HashMapGeneric(unsigned firstBuckets, HashMapVTableGeneric const* vTable,
                               std::uint16_t linkOffset)
    : vTable_(vTable),
      firstLogBuckets_(static_cast<std::uint8_t>(std::countr_zero(std::bit_ceil(firstBuckets)))),
      linkOffset_(linkOffset),
      buckets_(&sharedEmptyBucket) {}

HashMapGeneric::~HashMapGeneric() {
  emptyAllBuckets();
  if (buckets_ != &sharedEmptyBucket) delete[] buckets_;
}

void HashMapGeneric::prefetch(PtrInterface const* member) const {
  if (!member) return;
  __builtin_prefetch(member);
  __builtin_prefetch(reinterpret_cast<char const*>(member) + linkOffset_);
}

PtrInterface* HashMapGeneric::next(PtrInterface const* member) const {
  auto const* const link = reinterpret_cast<char const*>(member) + linkOffset_;
  return reinterpret_cast<ChainLink const*>(link)->get();
}

/// The gap behind every member that is not greater than `member`, or without one, than `key`.
HashMapGeneric::Place HashMapGeneric::placeBehind(unsigned reversedHash, void const* key,
                                                  PtrInterface const* member) const {
  int const bucket = bucketOf(reversedHash);
  Place place{bucket, nullptr, head(bucket)};
  std::uint32_t steps = 0;
  for (; place.behind; place.before = std::exchange(place.behind, next(place.behind)), ++steps) {
    unsigned const hash = vTable_->hash(place.behind);
    if (hash > reversedHash) break;
    if (hash == reversedHash && vTable_->keyLessThan(key, place.behind, member)) break;
  }
  if (PtrInterface::enableThreadSafePointers) [[unlikely]] {
    std::atomic_ref(searchSteps_).fetch_add(steps, std::memory_order_relaxed);
  } else {
    searchSteps_ += steps;
  }
  return place;
}

PtrInterface* HashMapGeneric::firstFrom(Place place, int* bucket) const {
  PtrInterface* const first = place.behind ? place.behind : findNextBucket(&place.bucket);
  if (bucket) *bucket = place.bucket;
  return first;
}

void HashMapGeneric::link(int bucket, PtrInterface* before, PtrInterface* member) {
  if (before) {
    vTable_->setNext(before, member);
  } else {
    buckets_[bucket] = member;
  }
}

void HashMapGeneric::newMemberG(Ptr<PtrInterface> const& member, void const* key) {
  // A refusal changes nothing, so the table grows only once the key is known to be free.
  unsigned const reversedHash = vTable_->hash(member.get());
  Place place = placeBehind(reversedHash, key, nullptr);
  if (place.before && vTable_->keyEquals(key, place.before)) {
    throwNameInUseException("the collection already has a member with this key");
  }
  bool const crowded = count_ >= static_cast<unsigned>(bucketCount());
  if (buckets_ == &sharedEmptyBucket || (crowded && logBuckets_ < maxLogBuckets)) {
    grow();
    place = placeBehind(reversedHash, key, nullptr);
  }
  vTable_->setNext(member.get(), place.behind);
  link(place.bucket, place.before, member.get());
  ++count_;
  ++version_;
}

bool HashMapGeneric::deleteMember(Ptr<PtrInterface> const& member) {
  int const bucket = bucketOf(vTable_->hash(member.get()));
  PtrInterface* before = nullptr;
  for (PtrInterface* at = head(bucket); at != member; at = next(at)) {
    if (!at) return false;
    before = at;
  }
  link(bucket, before, next(member.get()));
  vTable_->setNext(member.get(), nullptr);
  --count_;
  ++version_;
  return true;
}

void HashMapGeneric::emptyAllBuckets() {
  // One member at a time: dropping a whole chain at once would recurse down its links. A member's
  // death can run foreign code, so the map is consistent whenever one is let go.
  for (int bucket = 0; count_ != 0; bucket = (bucket + 1) % bucketCount()) {
    while (Ptr<PtrInterface> const member = head(bucket)) deleteMember(member);
  }
}

/// Doubles the table. The chains are sorted, so each is cut in two at one place at most: old bucket
/// `i` becomes new buckets `2i` and `2i + 1`, and once a member of the latter is found, the rest of
/// the chain follows it unseen.
void HashMapGeneric::grow() {
  bool const isFirst = buckets_ == &sharedEmptyBucket;
  int const oldCount = isFirst ? 0 : bucketCount();
  auto const newLog = static_cast<std::uint8_t>(isFirst ? firstLogBuckets_ : logBuckets_ + 1);
  ChainLink* const old = std::exchange(buckets_, new ChainLink[std::size_t{1} << newLog]);
  logBuckets_ = newLog;
  ++version_;

  for (int i = 0; i < oldCount; ++i) {
    if (i + lookAhead < oldCount) prefetch(old[i + lookAhead].get());
    int const upper = 2 * i + 1;
    PtrInterface* const head = old[i].get();
    PtrInterface* before = nullptr;
    PtrInterface* at = head;
    while (at && bucketOf(vTable_->hash(at)) != upper) before = std::exchange(at, next(at));
    if (at) {
      buckets_[upper] = at;
      if (before) vTable_->setNext(before, nullptr);
    }
    if (head != at) buckets_[upper - 1] = head;
  }
  if (!isFirst) delete[] old;
}

PtrInterface* HashMapGeneric::findNextG(PtrInterface const* member, int* bucket) const {
  if (!member) return firstFrom({0, nullptr, head(0)}, bucket);
  return firstFrom(placeBehind(vTable_->hash(member), nullptr, member), bucket);
}

PtrInterface* HashMapGeneric::findNextBucket(int* bucket) const {
  while (count_ != 0 && ++*bucket < bucketCount()) {
    if (PtrInterface* const first = head(*bucket)) {
      if (*bucket + lookAhead < bucketCount()) prefetch(head(*bucket + lookAhead));
      return first;
    }
  }
  *bucket = noBucket;
  return nullptr;
}

PtrInterface* HashMapGeneric::findSuccessor(PtrInterface const* member, int* bucket) const {
  if (PtrInterface* const following = next(member)) return following;
  return findNextBucket(bucket);
}

PtrInterface* HashMapGeneric::startAtHash(void const* key, unsigned reversedHash,
                                          int* bucket) const {
  Place place = placeBehind(reversedHash, key, nullptr);
  if (place.before && vTable_->keyEquals(key, place.before)) place.behind = place.before;
  return firstFrom(place, bucket);
}

}  // namespace Kiv
