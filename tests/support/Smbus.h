// SMBus descriptors for tests, with bus parameters taken from the generated table, so that a test
// reaches whatever parameters the schema lists.
#pragma once

#include <hwdevices/OmekDesc.h>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Support {

using Descriptor = SmbusOmek::OmekDesc;

/// What a bus parameter of a descriptor holds.
template <class Parameter>
using ParameterValue =
    std::invoke_result_t<decltype(std::remove_cvref_t<Parameter>::get), Descriptor const&>;

/// The `n`th of the values of `Value`, counting round; the zeroth is the type's default. Two
/// neighbours always differ.
template <class Value>
Value sampleOf(unsigned n) {
  if constexpr (std::is_same_v<Value, bool>) {
    return n % 2 != 0;
  } else if constexpr (std::is_enum_v<Value>) {
    return static_cast<Value>(n % enumerationOf(Value{}).enumerators.size());
  } else {
    return Value(n % (Value::max + 1));
  }
}

template <std::size_t... place>
void forEachParameterAt(auto const& function, std::index_sequence<place...> /*places*/) {
  auto const one = [&]<class Parameter>(Parameter const& parameter, unsigned at) {
    function(parameter,
             [at](unsigned shift) { return sampleOf<ParameterValue<Parameter>>(at + shift); });
  };
  (one(std::get<place>(SmbusOmek::busParameters), static_cast<unsigned>(place)), ...);
}

/// Calls `function(parameter, sample)` for each bus parameter in the order of the ids, where
/// `sample(shift)` is the parameter's value in `descriptorArguments(device, shift)`.
void forEachParameter(auto const& function) {
  using Places = std::make_index_sequence<std::tuple_size_v<decltype(SmbusOmek::busParameters)>>;
  forEachParameterAt(function, Places());
}

/// A descriptor's arguments after the name: `device`, then for each bus parameter its `place +
/// shift`th sample, `place` counting from 0. Each parameter's value differs from those of the
/// neighbouring shifts.
inline Descriptor::Arguments descriptorArguments(
    Kiv::Ptr<Hardware::SmbusDevice> const& device = nullptr, unsigned shift = 1) {
  Descriptor::Arguments arguments;
  std::get<0>(arguments) = device;
  auto const fill = [&]<std::size_t... place>(std::index_sequence<place...>) {
    ((std::get<place + 1>(arguments) =
          sampleOf<std::tuple_element_t<place + 1, Descriptor::Arguments>>(
              static_cast<unsigned>(place) + shift)),
     ...);
  };
  fill(std::make_index_sequence<std::tuple_size_v<Descriptor::Arguments> - 1>());
  return arguments;
}

/// Calls `function` with the name and then each of `arguments`.
auto withDescriptorArguments(Kiv::Name const& name, Descriptor::Arguments const& arguments,
                             auto const& function) {
  return std::apply([&](auto const&... each) { return function(name, each...); }, arguments);
}

/// Calls `function` with the name, `device` and the first samples of the parameters.
auto withDescriptorArguments(Kiv::Name const& name, Kiv::Ptr<Hardware::SmbusDevice> const& device,
                             auto const& function) {
  return withDescriptorArguments(name, descriptorArguments(device), function);
}

/// A descriptor that no cell owns.
inline Kiv::Ptr<Descriptor> makeDescriptor(
    Kiv::Name const& name, Kiv::Ptr<Hardware::SmbusDevice> const& device = nullptr) {
  return withDescriptorArguments(
      name, device, [](auto const&... arguments) { return Kiv::make<Descriptor>(arguments...); });
}

/// `cell.omekDescIs`, with the arguments of `makeDescriptor` or with `arguments`.
Kiv::Ptr<Descriptor> descriptorIs(auto& cell, Kiv::Name const& name,
                                  Descriptor::Arguments const& arguments) {
  return withDescriptorArguments(name, arguments,
                                 [&](auto const&... each) { return cell.omekDescIs(each...); });
}
Kiv::Ptr<Descriptor> descriptorIs(auto& cell, Kiv::Name const& name,
                                  Kiv::Ptr<Hardware::SmbusDevice> const& device = nullptr) {
  return descriptorIs(cell, name, descriptorArguments(device));
}

}  // namespace Support
