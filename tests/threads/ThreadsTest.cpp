// What several threads may do at once. These tests say the most in the `threads` preset, where
// ThreadSanitizer watches them, and each in a process of its own, where nothing has been used yet.
#include <gtest/gtest.h>
#include <kiv/introspection/KivType.h>
#include <kiv/reflection/Reflection.h>
#include <support/Cable.h>
#include <support/World.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
using Kiv::Ptr;

class Threads : public testing::Test {
 protected:
  static constexpr unsigned count = 4;

  // The switch is static, so it holds for the whole process. It goes on before the test body makes
  // its first pointer, and off only once `together` has joined its threads.
  Threads() { Kiv::VFPtrInterface::enableThreadSafePointers = true; }
  ~Threads() override { Kiv::VFPtrInterface::enableThreadSafePointers = false; }

  /// Runs `work(0)` to `work(count - 1)` side by side.
  static void together(auto const& work) {
    // The last of the `count` threads to arrive releases them all, so the work overlaps even when
    // one thread starts late.
    std::latch start(count);
    // Declared after the latch, so destroyed first: its destructor joins every thread while
    // `start` and `work` still exist, and `together` returns only when all work is done.
    std::vector<std::jthread> threads;
    for (unsigned index = 0; index < count; ++index) {
      // `index` is copied because the loop goes on changing it while the threads run.
      threads.emplace_back([&, index] {
        start.arrive_and_wait();
        work(index);
      });
    }
  }
};

TEST_F(Threads, ReferencesToOneEntityAndOneTextAreCountedExactly) {
  auto const cell = cellConfigFactory("cell");
  // Derives from the string only to reach the count kept in `data_`.
  struct Text : Kiv::String8 {
    using String8::String8;
    std::uint32_t references() const { return data_->references(); }
  } const text("shared");
  auto const references = [&] { return std::pair(cell->references(), text.references()); };
  auto const before = references();
  together([&](unsigned) {
    for (int round = 0; round < 1000; ++round) {
      // Four threads times 1000 rounds times 50 copies make 200,000 increments and as many
      // decrements per count; a single lost update would leave `before` unmatched.
      std::vector const cells(50, cell);
      std::vector<Kiv::String8> const texts(50, text);
      ASSERT_EQ(texts.back(), "shared");
    }
  });
  EXPECT_EQ(references(), before);
}

TEST_F(Threads, TheThreadThatDropsTheLastReferenceDestroysTheObjectOnce) {
  struct Mortal : Kiv::Entity {
    Mortal(Kiv::Name const& name, std::atomic<int>& counter) : Entity(name), deaths(counter) {}
    ~Mortal() override { ++deaths; }
    std::atomic<int>& deaths;
  };
  constexpr int objects = 5000;
  std::atomic<int> deaths = 0;
  // Once the loop's own `entity` and `name` are gone, these four vectors hold the references, one
  // each per object, so whichever thread clears its copy last destroys the object.
  std::array<std::vector<std::pair<Ptr<Mortal>, Kiv::String8>>, count> held;
  for (int n = 0; n < objects; ++n) {
    Kiv::String8 const name = std::to_string(n);
    auto const entity = Kiv::make<Mortal>(name, deaths);
    for (auto& each : held) each.emplace_back(entity, name);
  }
  together([&](unsigned index) { held[index].clear(); });
  // A missed destruction would leave the count below 5000, and a repeated one would push it above.
  EXPECT_EQ(deaths, objects);
}

/// The whole tree as text, through reflection alone: every type object is shared among threads.
std::string reflect(Kiv::GenericIf& wrapper) {
  using Op = Kiv::GenericIf::AttributeOp;
  std::string all = wrapper.type()->fullName().str();
  // Ids are taken upwards until one has no attribute.
  for (Kiv::AttributeId id = Kiv::firstOwnAttrId; wrapper.type()->attribute(id); ++id) {
    Kiv::KivAttr const& attribute = *wrapper.type()->attribute(id);
    all += attribute.name().str();
    EXPECT_EQ(wrapper.attributeId(attribute.name()), id);
    EXPECT_EQ(wrapper.type()->scope()->attr(attribute.name()), &attribute);
    // A keyed attribute is a collection, so its keys and members are followed recursively. Any
    // other adds just the type name of its value, so differing values don't show in the text.
    if (attribute.keyType()) {
      for (auto at = wrapper.attributeIteratorConst(id); at; ++at) {
        all += at.key()->strRep().str() + reflect(*at.value());
      }
    } else if (auto const value = wrapper.attributeOp(Op{id, Op::opRead}, nullptr, nullptr)) {
      all += value->type()->fullName().str();
    }
  }
  return all;
}

TEST_F(Threads, SeparateGraphsWithLinksOfTheirOwnRunSideBySide) {
  Kiv::String8 const shared = std::string(40'000, 's');
  together([&](unsigned index) {
    World const source;
    World const mirror;
    // The index is the seed, so each thread makes its own repeatable sequence of changes.
    Churn churn(source, index, 200);
    // Both worlds outlive the cable, so each later connection starts with a mirror already filled
    // by the one before.
    for (unsigned connections = 0; connections < 4; ++connections) {
      Cable cable;
      source.publishOn(*cable.a.link);
      mirror.mirrorOn(*cable.b.link);
      for (int round = 0; round < 10; ++round) {
        churn.change(20);
        cable.step();
      }
      // This one text enters all four graphs, so its count is contended though the entities are
      // separate.
      source.config->qsfpPlusControllerConfigIs("port")->linkIs(connections, shared);
      cable.settle();
      EXPECT_EQ(source.differences(mirror), "");
      EXPECT_EQ(reflect(*Kiv::KivType::genericIf(source.config.get(), false)),
                reflect(*Kiv::KivType::genericIf(mirror.config.get(), true)));

      // A refusal takes its exception through the threads as well, and leaves the link open.
      EXPECT_THROW(mirror.config->qsfpPlusControllerConfigDel("port"), Kiv::ReadOnlyException);
      cable.settle();
      EXPECT_TRUE(cable.a.link->isOpen());
    }
  });
}

}  // namespace
}  // namespace TestSupport
