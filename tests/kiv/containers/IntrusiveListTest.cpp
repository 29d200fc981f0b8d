/*
 * Exercises a list whose links lie inside its members, which it reaches through `listLink()`. New
 * members go to the front, so adding a, b and c gives "cba". The tests take members out singly or
 * all at once, and then add them again to prove that their links were reset.
 */
#include <gtest/gtest.h>
#include <kiv/containers/IntrusiveList.h>

#include <array>
#include <string>

namespace Kiv {
namespace {

struct Member {
  explicit Member(char initial) : letter(initial) {}
  ListLink<Member>& listLink() { return link; }
  char letter;
  ListLink<Member> link;
};
using List = IntrusiveList<Member>;

// The members in the list's order, each of which must name the list.
std::string letters(List const& list) {
  std::string result;
  for (Member* each = list.first(); each; each = each->link.next()) {
    EXPECT_EQ(each->link.list(), &list) << each->letter;
    result += each->letter;
  }
  return result;
}

bool inNoList(Member const& member) { return !member.link.list() && !member.link.next(); }

TEST(IntrusiveList, AnyMemberLeavesAndTheRestStayNewestFirst) {
  struct Case {
    char leaving;
    char const* rest;
  };
  // The three cases remove the head, the middle and the tail.
  for (Case const& each : {Case{'c', "ba"}, Case{'b', "ca"}, Case{'a', "cb"}}) {
    std::array<Member, 3> members{Member('a'), Member('b'), Member('c')};
    List list;
    for (Member& member : members) list.add(member);
    ASSERT_EQ(letters(list), "cba");

    Member& leaving = members[static_cast<std::size_t>(each.leaving - 'a')];
    list.remove(leaving);
    EXPECT_EQ(letters(list), each.rest) << each.leaving;
    EXPECT_TRUE(inNoList(leaving)) << each.leaving;
    // A member that returns counts as the newest: once b has left "cba", adding it again gives
    // "bca".
    list.add(leaving);
    EXPECT_EQ(letters(list), each.leaving + std::string(each.rest));
  }
}

TEST(IntrusiveList, LettingGoOfAllLeavesEachFreeToJoinAnother) {
  std::array<Member, 3> members{Member('a'), Member('b'), Member('c')};
  List list;
  for (Member& member : members) list.add(member);
  list.letGoOfAll();
  EXPECT_EQ(list.first(), nullptr);
  // Emptying the list must reset each link, and not just the head, or a member would still name
  // its old list.
  for (Member const& member : members) EXPECT_TRUE(inNoList(member)) << member.letter;

  List other;
  other.add(members[0]);
  other.add(members[2]);
  other.remove(members[0]);
  EXPECT_EQ(letters(other), "c");
  EXPECT_EQ(letters(list), "");
}

}  // namespace
}  // namespace Kiv
