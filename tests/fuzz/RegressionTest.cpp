// Hostile inputs that are kept, and judged by the fuzzer's own trial in every build. They are
// written out as records: the raw bytes of a finding lose their meaning when `Churn` changes.
#include <fuzz/Trial.h>
#include <gmock/gmock.h>
#include <morlex/model/AllAttr.h>

namespace TestSupport::Fuzz {
namespace {

using namespace Hardware::Morlex;

constexpr Kiv::AttributeId ports = CellConfig::Attr::QsfpPlusControllerConfig::id;
constexpr Kiv::AttributeId texts = QsfpPlusControllerConfig::Attr::Link::id;
constexpr std::uint64_t cell = peerId(0);
constexpr std::uint64_t port = peerId(1);

/// The peer has mounted `cell`, and announced `port` in it.
std::string toMirror(std::string const& bytes) {
  return Setup{Role::emptyMirror, 0}.bytes() + hello() +
         mount("config", "Hardware::Morlex::CellConfig", cell) +
         record(cell, ports, text("k1") + entityId(port)) + bytes;
}

TEST(Fuzz, KeptInputsDoNoHarm) {
  struct Case {
    char const* what;
    std::string input;
    /// Empty where the link stays open.
    std::string refusal;
  };
  for (auto const& [what, input, refusal] : {
           Case{"a text of 4 GiB is promised, and one byte sent",
                toMirror(record(port, texts, u32(1) + u32(0xffffffff) + "x")), ""},
       }) {
    SCOPED_TRACE(what);
    Outcome const outcome = tryInput(input);
    EXPECT_EQ(outcome.fault, "");
    EXPECT_EQ(outcome.refusal.empty(), refusal.empty()) << outcome.refusal;
    EXPECT_THAT(outcome.refusal, testing::HasSubstr(refusal));
  }
}

}  // namespace
}  // namespace TestSupport::Fuzz
