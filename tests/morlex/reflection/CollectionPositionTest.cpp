/*
 * Checks the positions through which a generic wrapper walks a keyed collection: where a walk
 * starts, what it yields, how long its state lives and which requests are refused. The fixture
 * fills twenty links and records the order in which the collection itself yields them, and the
 * tests compare reflective walks with that order. The last test crowds its keys into one chain and
 * checks that the walk does not search that chain anew for each member.
 */
#include <morlex/Morlex.h>
#include <support/Generic.h>

#include <algorithm>
#include <functional>

namespace Hardware::Morlex {
namespace {

using namespace Support;
using namespace Kiv;
using Iterator = GenericIf::AttributeIteratorConst;
using Keys = std::vector<unsigned>;

struct Iterators : testing::Test {
  Iterators() {
    for (unsigned key = 0; key < 20; ++key) port->linkIs(key, format("link%u", key));
    // The native walk sets the expected order, since a hashed collection need not yield the keys
    // from 0 to 19.
    for (auto const& entry : port->linkColl()) order.push_back(entry->key());
  }

  // Works on its own copy of the position, so the caller's stays where it was.
  static Keys rest(Iterator at) {
    Keys keys;
    for (; at; ++at) keys.push_back(unwrap<unsigned>(at.key()));
    return keys;
  }

  static void expectExhausted(Iterator at) {
    EXPECT_FALSE(at);
    // A step beyond the end must change nothing, so that a caller who increments once too often
    // still gets a null key and value.
    EXPECT_FALSE(++at);
    EXPECT_FALSE(at.key());
    EXPECT_FALSE(at.value());
  }

  static constexpr AttributeId link = 259;
  Ptr<MboControllerConfig> port = make<MboControllerConfig>("port");
  Wrapped wrapper = wrap(port);
  Keys order;
};

TEST_F(Iterators, WalkInTheCollectionsOrderFromTheStartOrAKeyAndCountNothing) {
  auto const accesses = port->accessCount();
  EXPECT_EQ(rest(wrapper->attributeIteratorConst(link)), order);
  auto const at = wrapper->attributeIteratorKeyConst(link, wrap(order[7]));
  // The walk includes the key it starts at: from the eighth of twenty members, thirteen are left.
  EXPECT_EQ(rest(at), Keys(order.begin() + 7, order.end()));
  EXPECT_EQ(unwrap<unsigned>(at.key()), order[7]) << "a copy must walk on its own";
  EXPECT_EQ(port->accessCount(), accesses);
}

TEST_F(Iterators, KeyIsAlwaysConstAndValueAsConstAsTheWrapper) {
  for (bool const isConst : {false, true}) {
    Ptr<GenericIf const> const owner = wrap(port, isConst);
    auto const at = owner->attributeIteratorConst(link);
    EXPECT_TRUE(at.key()->isConst());
    EXPECT_EQ(owner->attributeIterator_iterObj(at)->isConst(), isConst);
  }
}

TEST_F(Iterators, ExhaustedOneStaysExhausted) {
  // Five ways to stand at no member: an empty collection, an absent key, a step past the last
  // member, a null third argument and a default-built position.
  expectExhausted(wrapper->attributeIteratorConst(264));
  expectExhausted(wrapper->attributeIteratorKeyConst(link, wrap(99U)));
  expectExhausted(++wrapper->attributeIteratorKeyConst(link, wrap(order.back())));
  expectExhausted(Iterator(wrapper, link, nullptr));
  expectExhausted(Iterator());
}

TEST_F(Iterators, StateIsReleasedOnceByHandOrByTheRecord) {
  auto const entry = *port->linkColl().begin();
  auto const references = entry->references();
  {
    auto const early = wrapper->attributeIteratorConst(link);
    Iterator late;
    late = early;
    // A position holds its current member, so two positions add two references. Deleting the state
    // of the first by hand releases one, and leaving the block must release only the other.
    EXPECT_EQ(entry->references(), references + 2);
    wrapper->attributeIterator_iterDel(early);
    EXPECT_EQ(entry->references(), references + 1);
    expectExhausted(early);
  }
  EXPECT_EQ(entry->references(), references);
  EXPECT_EQ(wrapper->references(), 1U);
}

TEST_F(Iterators, CurrentMemberMayChangeOrLeave) {
  auto at = wrapper->attributeIteratorKeyConst(link, wrap(order[3]));
  port->linkIs(order[3], "changed");
  port->linkDel(order[3]);
  port->linkDel(order[4]);
  // The position holds the member itself, so its last value can still be read after the member has
  // left the collection.
  EXPECT_EQ(shown(at.value()), "'changed'");

  // So many insertions can make the table grow under the position. New keys may turn up or not,
  // and are filtered out below, but the old ones after the two deleted must come once each and in
  // their order.
  for (unsigned key = 100; key < 200; ++key) port->linkIs(key, "");
  Keys old = rest(++at);
  std::erase_if(old, [](unsigned key) { return key >= 100; });
  EXPECT_EQ(old, Keys(order.begin() + 5, order.end()));
}

TEST_F(Iterators, WalkGoesOnWhenTheWrapperIsMovedAndTheEntityReleased) {
  auto const at = wrapper->attributeIteratorConst(link);
  // From here on neither the wrapper nor the fixture leads to the port, so the position must
  // itself keep what it needs for the walk.
  wrapper->notifierIs(make<MboControllerConfig>("other"));
  wrapper = nullptr;
  port = nullptr;
  EXPECT_EQ(rest(at), order);
}

TEST_F(Iterators, IdIsJudgedBeforeTheKey) {
  // The null key is wrong as well, but the complaint is about reset, so the id was looked at
  // first.
  EXPECT_THAT([&] { wrapper->attributeIteratorKeyConst(260, nullptr); },
              refuses<OpNotSupportedException>("reset"));
  EXPECT_THAT([&] { wrapper->attributeIteratorConst(265); },
              refuses<UnknownAttrException>("MboControllerConfig"));
  EXPECT_THAT([&] { wrapper->attributeIteratorKeyConst(link, nullptr); },
              refuses<TypeException>("kiv_index"));
  EXPECT_THAT([&] { wrapper->attributeIteratorKeyConst(link, wrapper); },
              refuses<TypeException>("MboControllerConfig"));
  EXPECT_THAT([] { wrap(cellConfigFactory("cell"))->attributeIteratorKeyConst(258, nullptr); },
              refuses<TypeException>("name"));
}

// Keys that agree in their low 15 bits share one chain at every size of table that 20,000 members
// lead to, as a peer's keys may.
TEST(CrowdedBucket, ReflectiveWalkFollowsTheChainLikeTheNativeOne) {
  constexpr unsigned members = 20'000;
  Keys keys;
  // The index sits above the low 15 bits: 0 gives 0x2a, 1 gives 0x802a and 2 gives 0x1002a. The
  // largest, 19,999 shifted by 15, still fits in 32 bits, so the keys are distinct.
  for (unsigned i = 0; i < members; ++i) keys.push_back(i << 15 | 0x2a);
  // Each key then goes in at the head of the chain, which keeps the filling linear. (`linkIs`
  // would look for the key first, along the whole chain.)
  std::ranges::sort(keys, std::greater{}, bitReverse);
  auto const port = make<QsfpPlusControllerConfig>("port");
  for (unsigned const key : keys) port->newLink(key, "");
  auto const& links = port->linkColl();
  // If the keys were spread over several buckets, the limit on search steps at the end would prove
  // nothing.
  ASSERT_TRUE(std::ranges::all_of(keys, [&](unsigned key) {
    return links.bucketOf(reversedHash(key)) == links.bucketOf(reversedHash(keys.front()));
  }));

  Keys native;
  for (auto const& entry : links) native.push_back(entry->key());
  Keys each = native;
  std::ranges::sort(each);
  std::ranges::sort(keys);
  ASSERT_EQ(each, keys) << "the native walk must meet each key once";
  Wrapped const wrapper = wrap(port);
  std::uint32_t const stepsBefore = links.searchSteps();
  EXPECT_EQ(Iterators::rest(wrapper->attributeIteratorConst(259)), native);
  // A walk that went back to the chain's head at each member would step over some 200 million.
  EXPECT_LT(links.searchSteps() - stepsBefore, members);
}

}  // namespace
}  // namespace Hardware::Morlex
