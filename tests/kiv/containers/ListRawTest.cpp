#include <gtest/gtest.h>
#include <kiv/containers/ListRaw.h>

#include <string>

namespace Kiv {
namespace {

struct Node : PtrInterface {
  explicit Node(char initial) : letter(initial) {}
  char letter;
  Node* notifieeNext = nullptr;
};
using List = ListRaw<Node>;

std::string letters(List const& list) {
  std::string result;
  for (List::LrIterator it(list); it.current(); it.advance()) result += it.current()->letter;
  return result;
}

struct ListRawTest : testing::Test {
  ListRawTest() {
    list.pushFront(*b);
    list.pushBack(*c);
    list.pushFront(*a);
  }
  Ptr<Node> a = make<Node>('a'), b = make<Node>('b'), c = make<Node>('c');
  List list;
};

TEST_F(ListRawTest, KeepsItsEndsAndCountsOnlyRealChanges) {
  EXPECT_EQ(letters(list), "abc");
  list.remove(*c);
  list.remove(*c);
  EXPECT_EQ(list.version(), 4U);
  EXPECT_EQ(list.count(), 2U);

  list.remove(*a);
  list.pushBack(*a);
  EXPECT_EQ(letters(list), "ba");
  list.remove(*a);
  list.remove(*b);
  list.pushBack(*c);
  EXPECT_EQ(letters(list), "c");
  EXPECT_EQ(c->references(), 1U);
}

TEST_F(ListRawTest, WalkHoldsTwoMembersAndGoesOnBehindARemovedOne) {
  {
    List::LrIterator it(list);
    it.advancedIs(true);
    it.advance();
    EXPECT_EQ(a, it.current());
    it.advance();
    EXPECT_EQ(a->references() + b->references(), 4U);

    list.remove(*b);
    List::LrIterator copy = it;
    copy.advance();
    EXPECT_EQ(c, copy.current());
  }
  EXPECT_EQ(a->references() + b->references() + c->references(), 3U);
}

}  // namespace
}  // namespace Kiv
