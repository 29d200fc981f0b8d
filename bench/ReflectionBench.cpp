// Writing, reading and walking attributes without knowing the entity's class.
#include <kiv/reflection/Reflection.h>
#include <morlex/Morlex.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Table.h"
#ifdef HAVE_PROTOBUF
#include "Port.pb.h"
#endif

namespace {

constexpr char attributeName[] = "generationId";

/// Each round does all that a client must: it wraps a new number, writes it, reads the attribute
/// and unwraps the result. With `lookUp`, it first finds the id, once for both operations.
template <bool lookUp>
void writeThenRead(benchmark::State& state) {
  using Op = Kiv::GenericIf::AttributeOp;
  auto const port = Kiv::wrap(Hardware::Morlex::sfpPlusControllerConfigFactory("port"));
  Kiv::String8 const name = attributeName;
  Kiv::AttributeId id = port->attributeId(name);
  unsigned value = 0;
  for (auto _ : state) {
    if (lookUp) id = port->attributeId(name);
    port->attributeOp({id, Op::opWrite}, nullptr, Kiv::wrap(++value));
    benchmark::DoNotOptimize(
        Kiv::unwrap<unsigned>(port->attributeOp({id, Op::opRead}, nullptr, nullptr)));
  }
}

constexpr int countedRounds = 100'000;

/// The rounds of `writeThenRead` without the lookup, counted.
void instructionsOfRounds(Bench::Counted const& count) {
  using Op = Kiv::GenericIf::AttributeOp;
  auto const port = Kiv::wrap(Hardware::Morlex::sfpPlusControllerConfigFactory("port"));
  Kiv::AttributeId const id = port->attributeId(Kiv::String8(attributeName));
  unsigned value = 0;
  auto const round = [&] {
    port->attributeOp({id, Op::opWrite}, nullptr, Kiv::wrap(++value));
    benchmark::DoNotOptimize(
        Kiv::unwrap<unsigned>(port->attributeOp({id, Op::opRead}, nullptr, nullptr)));
  };
  round();
  count([&] {
    for (int i = 0; i < countedRounds; ++i) round();
  });
}

#ifdef HAVE_PROTOBUF
template <bool lookUp>
void setThenGet(benchmark::State& state) {
  Bench::Port port;
  auto const* const descriptor = port.GetDescriptor();
  auto const* const reflection = port.GetReflection();
  std::string const name = attributeName;
  auto const* field = descriptor->FindFieldByName(name);
  unsigned value = 0;
  for (auto _ : state) {
    if (lookUp) field = descriptor->FindFieldByName(name);
    reflection->SetUInt32(&port, field, ++value);
    benchmark::DoNotOptimize(reflection->GetUInt32(port, field));
  }
}
#else
template <bool lookUp>
constexpr std::nullptr_t setThenGet = nullptr;
#endif

/// A port with `count` keys that agree in their low 15 bits, so that all of them share one chain
/// at every size of table that they lead to, as a peer's keys may.
Kiv::Ptr<Hardware::Morlex::QsfpPlusControllerConfig> crowdedPort(unsigned count) {
  std::vector<unsigned> keys;
  for (unsigned i = 0; i < count; ++i) keys.push_back(i << 15 | 0x2a);
  // Each key then goes in at the head of the chain, which keeps the filling linear.
  std::ranges::sort(keys, std::greater{}, Kiv::bitReverse);
  auto const port = Kiv::make<Hardware::Morlex::QsfpPlusControllerConfig>("port");
  for (unsigned const key : keys) port->newLink(key, "");
  auto const& links = port->linkColl();
  if (!std::ranges::all_of(keys, [&](unsigned key) {
        return links.bucketOf(Kiv::reversedHash(key)) == links.bucketOf(Kiv::reversedHash(keys[0]));
      })) {
    throw std::runtime_error("the keys do not share a bucket");
  }
  return port;
}

constexpr unsigned crowd = 20'000;

void reflectiveWalk(benchmark::State& state) {
  auto const port = crowdedPort(crowd);
  auto const wrapper = Kiv::wrap(port);
  Kiv::AttributeId const id = wrapper->attributeId(Kiv::String8("link"));
  for (auto _ : state) {
    unsigned steps = 0;
    for (auto at = wrapper->attributeIteratorConst(id); at; ++at) ++steps;
    if (steps != crowd) throw std::runtime_error("the walk missed a member");
  }
}

void nativeWalk(benchmark::State& state) {
  auto const port = crowdedPort(crowd);
  for (auto _ : state) {
    unsigned steps = 0;
    for (auto const& entry : port->linkColl()) steps += entry ? 1 : 0;
    if (steps != crowd) throw std::runtime_error("the walk missed a member");
  }
}

Bench::Ratio const byId("reflective write and read by id / protobuf", 1.3, writeThenRead<false>,
                        setThenGet<false>);
Bench::Instructions const byIdCost("reflective write and read by id: instructions", 400,
                                   countedRounds, instructionsOfRounds);
Bench::Ratio const byName("reflective write and read by name / protobuf", 1.0, writeThenRead<true>,
                          setThenGet<true>);
Bench::Ratio const crowdedWalk("reflective walk of 20,000 keys in one bucket / native walk", 10,
                               reflectiveWalk, nativeWalk);

}  // namespace
