/*
 * Checks the text form of values and of entity references in both directions. A value is written,
 * read back through the type object found by its name, and written again, while malformed text
 * must raise an exception. Entities are written as paths from the root directory and found again
 * by walking them. A path that leads nowhere gives null, whereas an entity of the wrong type
 * raises an exception.
 */
#include <support/Generic.h>
#include <support/Raises.h>

namespace Kiv {
namespace {

using namespace Support;
using namespace std::string_literals;

TEST(TextForm, ValueReadsBackAsItself) {
  std::pair<Wrapped, std::string> const cases[] = {
      {wrap(0U), "0"},
      {wrap(4294967295U), "4294967295"},
      {wrap(true), "true"},
      {wrap(false), "false"},
      {wrap(U1(1)), "1"},
      {text(""), "''"},
      {text("it's a \\ b"), R"('it\'s a \\ b')"},
      {wrap(String8("a\0b"s)), "'a\0b'"s},
      {name("null"), "'null'"},
  };
  for (auto const& [value, form] : cases) {
    EXPECT_EQ(shown(value), form);
    // Finds the type by its full name instead of at compile time, so the name lookup is exercised
    // as well.
    auto const read = KivType::typeNode(value->type()->fullName())->genericIf(String8(form), true);
    EXPECT_EQ(shown(read), form);
    EXPECT_TRUE(read->isConst());
  }
}

TEST(TextForm, MalformedValueIsRefused) {
  // 4294967296 is one more than 32 bits can hold. 256 would become 0 if it were cut to a byte
  // before the range check. In the last case the backslash escapes the closing quote, so the text
  // never ends.
  std::pair<char const*, char const*> const cases[] = {
      {"unsigned int", ""},
      {"unsigned int", "-1"},
      {"unsigned int", "4294967296"},
      {"unsigned int", "7x"},
      {"U1", "2"},
      {"U1", "256"},
      {"bool", "True"},
      {"Kiv::Name", "'open"},
      {"Kiv::Name", R"('open\')"},
  };
  for (auto const& [type, form] : cases) {
    EXPECT_THROW(KivType::typeNode(type)->genericIf(form, false), RangeException) << form;
  }
}

TEST(TextForm, JunkIsReportedWithItsColumnAndTheWholeText) {
  // Columns count from zero: the digits fill 0 and 1, and the blank that stops the number is at 2.
  EXPECT_THAT([] { strepToValue<unsigned>("12 3"); },
              raises<RangeException>("junk at column 2 deserializing 12 3"));
  EXPECT_THAT([] { strepToValue<String8>("'a'b"); },
              raises<RangeException>("junk at column 3 deserializing 'a'b"));
  EXPECT_THAT([] { strepToValue<String8>(" a"); },
              raises<RangeException>("junk at column 0 deserializing  a"));
}

TEST(TextForm, ReaderStopsAtTheEndOfItsRange) {
  String8 const digits = "12345";
  auto begin = digits.begin();
  // The range ends after three digits, so the 4 and 5 that follow in memory must not be read.
  EXPECT_EQ(sequenceToValue(begin, {digits, 3}, static_cast<unsigned*>(nullptr)), 123U);
  EXPECT_EQ(begin.position(), 3);

  String8 const quoted = "'a'";
  begin = quoted.begin();
  // An empty range gives null, although a quote character lies right behind its end.
  EXPECT_FALSE(sequenceToValueOfPtr(begin, quoted.begin(), nullptr));
}

// The root directory is shared by the whole process, so "top" is taken out again afterwards.
// Otherwise the next test could not insert its own under that name.
struct References : testing::Test {
  References() { Dir::root()->entryIs(top); }
  ~References() override { Dir::root()->entryDel("top"); }

  static Ptr<Dir> add(Ptr<Dir> const& dir, char const* name) {
    auto const child = make<Dir>(name);
    dir->entryIs(child);
    return child;
  }

  Ptr<Dir> top = make<Dir>("top");
};

TEST_F(References, EntityBelowTheRootReadsBackWhateverItsName) {
  // Entry 2 is b inside a, and entry 3 is a single directory named "a/b". Their texts have to
  // differ, or one would read back as the other.
  Ptr<Dir> const entities[] = {
      Dir::root(),     top,          add(add(top, "a"), "b"), add(top, "a/b"),
      add(top, "a\\"), add(top, ""), add(top, "it's here"),   add(top, "null")};
  for (auto const& entity : entities) {
    String8 const form = wrap(entity)->strRep();
    EXPECT_EQ(strepToValue<Ptr<Dir>>(form), entity) << form;
  }
  // An unescaped slash separates names, so this finds b inside a and not the directory named
  // "a/b".
  EXPECT_EQ(strepToValue<Ptr<Dir>>("/top/a/b"), entities[2]);
}

TEST_F(References, TextThatNamesNothingIsNull) {
  // "'top'" has no leading slash and no context is given, so it finds nothing even though /top
  // exists.
  for (char const* form : {"null", "", "'top'", "'/top/absent'", "'/absent/top'"}) {
    EXPECT_FALSE(strepToValue<Ptr<Entity>>(form)) << form;
  }
}

TEST_F(References, RelativePathStartsAtTheContext) {
  auto const inner = add(top, "inner");
  String8 const form = "inner";
  auto begin = form.begin();
  EXPECT_EQ(sequenceToValueOfPtr(begin, form.end(), top.get()), inner);
}

TEST_F(References, EntityOfAnotherTypeCannotBeConverted) {
  EXPECT_THAT([] { strepToValue<Ptr<KivAttr>>("/top"); },
              refuses<ConversionException>("Kiv::KivAttr"));
}

}  // namespace
}  // namespace Kiv
