/*
 * Builds small trees of Dir objects and pins down how an entry ties a child to its parent, which
 * insertions are refused, and how pointers are written as text. Tests share no objects, so their
 * order is free.
 */
#include <gtest/gtest.h>
#include <kiv/containers/Exception.h>
#include <kiv/object/Dir.h>
#include <kiv/object/TextForm.h>

namespace Kiv {
namespace {

TEST(Dir, IsTheParentOfAnEntryUntilEitherGoes) {
  auto root = make<Dir>("root");
  auto const a = make<Dir>("a");
  auto const b = make<Dir>("b");
  auto const entry = root->entryIs(a);
  // A repeated insertion is no error: it returns the existing entry.
  EXPECT_EQ(root->entryIs(a), entry);
  root->entryIs(b);
  EXPECT_EQ(root->entry("a")->entity()->fullName(), "root/a");

  EXPECT_EQ(root->entryDel("a"), a);
  EXPECT_FALSE(a->parent() || root->entry("a") || root->entryDel("a"));
  root = nullptr;
  EXPECT_FALSE(b->parent());
}

TEST(Dir, RefusesWhatWouldBreakTheTree) {
  auto const root = make<Dir>("root");
  auto const child = make<Dir>("child");
  root->entryIs(child);

  EXPECT_THROW(root->entryIs(nullptr), RangeException);
  EXPECT_THROW(root->entryIs(make<Dir>("child")), NameInUseException);
  EXPECT_THROW(make<Dir>("other")->entryIs(child), RangeException);
  EXPECT_THROW(child->entryIs(root), RangeException);
  EXPECT_THROW(root->entryIs(root), RangeException);
  // Five refusals later, child under root is still the only entry, so a refusal leaves both
  // directories unchanged.
  EXPECT_EQ(root->entryColl().count() + child->entryColl().count(), 1U);
}

TEST(TextForm, QuotesNamesAndEscapesWhatWouldEndTheQuote) {
  EXPECT_EQ(valueToStrepOfRawPtr(make<Dir>(R"(it's\)").get(), typeid(Dir)), R"('it\'s\\')");
  EXPECT_EQ(valueToStrepOfRawPtr(nullptr, typeid(Dir)), "null");
}

}  // namespace
}  // namespace Kiv
