// Writing and reading an attribute without knowing the entity's class.
#include <kiv/reflection/Reflection.h>
#include <morlex/Morlex.h>

#include <string>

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

Bench::Ratio const byId("reflective write and read by id / protobuf", 2.0, writeThenRead<false>,
                        setThenGet<false>);
Bench::Ratio const byName("reflective write and read by name / protobuf", 1.0, writeThenRead<true>,
                          setThenGet<true>);

}  // namespace
