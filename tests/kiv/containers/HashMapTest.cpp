/*
 * Tests the hash map mostly against a `std::set` that is sorted in the order in which the map is
 * walked. That order comes from the mirrored hash and not from the number of buckets, so an open
 * iterator can keep its place while the map grows. The remaining tests cover growth, and
 * destructors that run while the map lets go of its members.
 */
#include <gtest/gtest.h>
#include <kiv/containers/Exception.h>
#include <kiv/containers/HashMap.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace Kiv {
namespace {

template <class Key>
struct Item : PtrInterface {
  explicit Item(Key initial) : key(std::move(initial)) {}
  // Runs the hook inside the destructor, where a test can measure the stack or call back into the
  // map.
  ~Item() override {
    if (onDeath) onDeath();
  }
  Key const& fwkKey() const { return key; }

  Key key;
  ChainLink chainLink;
  std::function<void()> onDeath;
};

template <class Key>
using Map = HashMap<Item<Key>, Key, Key>;

// Reverses the 32 bits, so the lowest bit weighs most: 1 becomes 0x80000000 and 2 becomes
// 0x40000000, which puts 2 before 1 in a walk.
unsigned mirrored(unsigned word) {
  unsigned result = 0;
  for (int bit = 0; bit < 32; ++bit) result |= (word >> bit & 1) << (31 - bit);
  return result;
}

// Numbers are compared as their own hashes. Texts fall back on their bytes only where the hashes
// are equal.
struct WalkOrder {
  bool operator()(unsigned a, unsigned b) const { return mirrored(a) < mirrored(b); }
  bool operator()(String8 const& a, String8 const& b) const {
    return a.hash() != b.hash() ? (*this)(a.hash(), b.hash()) : a.view() < b.view();
  }
};

/// Inserts, removes, steps and seeks at random, with one iterator open throughout.
template <class Key>
void compareWithASet(std::vector<Key> const& keys, unsigned seed) {
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  Map<Key> map;
  std::set<Key, WalkOrder> reference;
  typename Map<Key>::IteratorConst it(&map);
  std::optional<Key> expected;
  auto const expect = [&](auto at) {
    expected = at == reference.end() ? std::nullopt : std::optional(*at);
  };

  for (int step = 0; step < 4000; ++step) {
    // One time in four the key is the one under the iterator, so that removing the current member
    // is tried often.
    Key const key = expected && random() % 4 == 0 ? *expected : keys[random() % keys.size()];
    ASSERT_EQ(map[key] != nullptr, reference.contains(key));
    auto const action = random() % 16;
    if (action < 5) {
      if (reference.insert(key).second) {
        map.newMember(make<Item<Key>>(key));
      } else {
        ASSERT_THROW(map.newMember(make<Item<Key>>(key)), NameInUseException);
      }
    } else if (action < 8) {
      // `expected` stays as it is even if this was the iterator's member: the iterator must go on
      // showing the removed item until it advances.
      if (reference.erase(key)) map.deleteMember(map[key]);
    } else if (action == 8) {
      // An iterator opened at a key that is absent stands on the next member in walk order, or on
      // none.
      it = typename Map<Key>::IteratorConst(&map, key);
      expect(reference.lower_bound(key));
    } else if (expected) {
      it.advance();
      // The bound is found from the key alone, so it also holds where that key has been removed
      // since.
      expect(reference.upper_bound(*expected));
    } else {
      it = map.begin();
      expect(reference.begin());
    }
    ASSERT_EQ(it.current() ? std::optional(it.current()->key) : std::nullopt, expected);
    ASSERT_EQ(map.count(), reference.size());
  }
}

TEST(HashMap, IteratorAgreesWithASetUnderRandomInsertionRemovalAndGrowth) {
  std::vector<unsigned> numbers{0xffffffff};
  std::vector<String8> texts{""};
  for (unsigned i = 0; i < 300; ++i) {
    // Even numbers are shifted so that their low 20 bits are zero, which crowds them together,
    // while odd ones stay small and spread out.
    numbers.push_back(i % 2 ? i : i << 20);
    texts.push_back(format("port%u", i));
  }
  for (unsigned seed = 0; seed < 10; ++seed) {
    compareWithASet(numbers, seed);
    compareWithASet(texts, seed);
  }
}

TEST(HashMap, KeysWithEqualHashesAreOrderedByKey) {
  std::map<unsigned, String8> byHash;
  std::vector<String8> twins;
  for (unsigned i = 0; twins.size() < 4; ++i) {
    String8 const text = format("%u", i);
    auto const [earlier, isNew] = byHash.emplace(text.hash(), text);
    // Each repeated hash adds the earlier text and the new one, so two such finds end the search.
    if (!isNew) twins.insert(twins.end(), {earlier->second, text});
  }
  compareWithASet(twins, 0);
}

TEST(HashMap, GrowsWithItsMembers) {
  Map<unsigned> map;
  for (unsigned key = 0; key < 1000; ++key) map.newMember(make<Item<unsigned>>(key));
  EXPECT_GE(map.logBuckets(), 10U);
}

TEST(HashMap, EmptyingOneLongChainDoesNotRecurse) {
  constexpr unsigned count = 20'000;
  std::vector<std::uintptr_t> stackAtDeath;
  {
    Map<unsigned> map;
    // Each key goes to the head of bucket 0.
    for (unsigned place = count; place-- > 0;) {
      // Places stay below 2^15, so the mirrored keys have 17 zero bits at the low end. Counting
      // down makes each new key the first in walk order.
      auto const item = make<Item<unsigned>>(mirrored(place));
      item->onDeath = [&] {
        stackAtDeath.push_back(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
      };
      map.newMember(item);
    }
    ASSERT_EQ(map.bucketOf(count), 0);
  }
  ASSERT_EQ(stackAtDeath.size(), count);
  auto const [deepest, shallowest] = std::ranges::minmax(stackAtDeath);
  // Were each member released from within the destructor of the one before it, 20,000 nested
  // frames would spread far beyond this limit.
  EXPECT_LT(shallowest - deepest, 4096U);
}

TEST(HashMap, DyingMemberMayChangeTheMapThatIsBeingEmptied) {
  Map<unsigned> map;
  for (unsigned key : {1U, 2U, 3U}) map.newMember(make<Item<unsigned>>(key));
  // The first member's death removes one key and adds 32 others, 8 to 39. Emptying has to cover
  // those late arrivals too.
  map[1]->onDeath = [&] {
    map.deleteMember(map[3]);
    for (unsigned key = 8; key < 40; ++key) map.newMember(make<Item<unsigned>>(key));
  };
  map.emptyAllBuckets();
  EXPECT_TRUE(map.empty());
  EXPECT_FALSE(map.begin().current());
}

}  // namespace
}  // namespace Kiv
