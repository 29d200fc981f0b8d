/*
 * Checks how the enumeration converts from numbers and text, how it prints, and how its wrapper
 * behaves as a generic value. Direct conversion accepts an exact enumerator or throws, while a
 * cast can hold any number and must still print. The generic reader is a third path, with quoting
 * and error messages of its own.
 */
#include <morlex/Morlex.h>
#include <support/Generic.h>
#include <support/Raises.h>

#include <iomanip>
#include <sstream>
#include <string>

namespace Hardware::Morlex {
namespace {

using namespace Support;
using Kiv::RangeException;

TEST(OperationalMode, OnlyAnEnumeratorConvertsIntoTheType) {
  EXPECT_EQ(OperationalModeInstance(0), modeNormal);
  EXPECT_EQ(OperationalModeInstance(1), modeDiagnostic);
  EXPECT_EQ(OperationalModeInstance("modeDiagnostic"), modeDiagnostic);
  // The refusal says what arrived, as a number or as a text.
  for (unsigned const wrong : {2U, 7U, ~0U}) {
    EXPECT_THAT([&] { OperationalModeInstance(wrong); },
                raises<RangeException>("an OperationalMode of " + std::to_string(wrong) +
                                       ", which names no enumerator"));
  }
  // Near misses in case, spacing and quoting. This conversion compares the whole text, so even the
  // quoted form that the generic reader accepts is refused.
  for (char const* wrong : {"ModeNormal", " modeNormal", "modeNormal ", "'modeNormal'", ""}) {
    EXPECT_THAT([&] { OperationalModeInstance(wrong); },
                raises<RangeException>("an OperationalMode of '" + std::string(wrong) +
                                       "', which names no enumerator"));
  }
}

TEST(OperationalMode, EveryNumberHasATextForm) {
  // A number without an enumerator is printed as signed, so ~0U appears as -1.
  std::pair<unsigned, std::string> const cases[] = {{0, "modeNormal"},
                                                    {1, "modeDiagnostic"},
                                                    {2, "OperationalMode(2)"},
                                                    {~0U, "OperationalMode(-1)"}};
  for (auto const& [number, expected] : cases) {
    auto const mode = static_cast<OperationalMode>(number);
    std::ostringstream stream;
    // The expected text has no padding, so the output must ignore the field width.
    stream << std::setw(30) << mode;
    EXPECT_EQ(stream.str(), expected);
    EXPECT_EQ(stringValue(mode).str(), expected);
    EXPECT_EQ(shown(Kiv::wrap(mode)), "'" + expected + "'");
  }
}

TEST(OperationalMode, TextReadsBackWithOrWithoutApostrophes) {
  auto const read = [](Kiv::String8 const& form) {
    return Kiv::unwrap<OperationalMode>(_fwkType_OperationalMode()->genericIf(form, false));
  };
  for (OperationalMode const mode : {modeNormal, modeDiagnostic}) {
    EXPECT_EQ(read(stringValue(mode)), mode);
    // This form has the apostrophes, and stringValue() gives the bare name.
    EXPECT_EQ(read(valueToStrep(mode)), mode);
  }
  EXPECT_THAT([&] { read("modeOff"); },
              raises<RangeException>("an OperationalMode of 'modeOff', which names no enumerator"));
  // The reader consumes the ten letters of modeNormal and then finds a space left over, hence
  // column 10. An unknown name is refused as a value instead.
  EXPECT_THAT([&] { read("modeNormal "); },
              raises<RangeException>("junk at column 10 deserializing modeNormal "));
}

TEST(OperationalMode, WrapperAnswersEveryOperationWithACopyAndNeverWrites) {
  auto const wrapper = Kiv::wrap(modeDiagnostic, true);
  ASSERT_EQ(wrapper->attributeId("value"), 1);
  // Whatever the operation, the answer is the current value. The modeNormal passed along is
  // ignored, even by a write.
  for (OpId const op : {opRead, opCount, opWrite, opDelete}) {
    auto const copy = run(wrapper, 1, op, nullptr, Kiv::wrap(modeNormal));
    EXPECT_EQ(shown(copy), "'modeDiagnostic'");
    EXPECT_FALSE(copy->isConst());
  }
  EXPECT_EQ(shown(wrapper), "'modeDiagnostic'");
  EXPECT_THAT([&] { run(wrapper, 0, opRead); },
              refuses<Kiv::UnknownAttrException>("OperationalMode"));
  EXPECT_THROW(wrapper->attributeId("Value"), Kiv::UnknownAttrException);
  // Built from a null pointer, the value is the enumerator numbered 0.
  EXPECT_EQ(shown(wrapper->type()->genericIf(static_cast<void const*>(nullptr), false)),
            "'modeNormal'");
  EXPECT_TRUE(wrapper->isRegisteredNotifiee());
}

}  // namespace
}  // namespace Hardware::Morlex
