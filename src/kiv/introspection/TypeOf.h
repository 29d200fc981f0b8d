// From a C++ type to its type object.
#pragma once

#include <kiv/introspection/KivType.h>

#include <atomic>
#include <concepts>
#include <type_traits>

namespace Kiv {

/// Holds the type getter of a type that has none of its own.
template <class Value>
struct Builtin {
  static KivType* _fwkType();
};

template <>
KivType* Builtin<bool>::_fwkType();
template <>
KivType* Builtin<unsigned int>::_fwkType();
template <>
KivType* Builtin<String8>::_fwkType();

/// The builtins whose type objects are looked up most, each time a value is wrapped or unwrapped.
template <class Value>
concept PublishedBuiltin =
    std::same_as<Value, bool> || std::same_as<Value, unsigned int> || std::same_as<Value, String8>;

/// The type object of a `PublishedBuiltin` once its getter has made it, and null before: so
/// `typeOf` finds it with a load instead of a call.
template <class Value>
struct BuiltinMade {
  static std::atomic<KivType*> type;
};

template <>
std::atomic<KivType*> BuiltinMade<bool>::type;
template <>
std::atomic<KivType*> BuiltinMade<unsigned int>::type;
template <>
std::atomic<KivType*> BuiltinMade<String8>::type;

/// The type object of `Value`; for a `Ptr`, that of its target. An enumeration takes part by
/// declaring `_fwkType(Enum const*)` in its namespace.
template <class Value>
KivType* typeOf() {
  if constexpr (std::is_enum_v<Value>) {
    return _fwkType(static_cast<Value const*>(nullptr));
  } else if constexpr (requires { Value::_fwkType(); }) {
    return Value::_fwkType();
  } else if constexpr (requires { typename Value::Element; }) {
    return Value::Element::_fwkType();
  } else if constexpr (PublishedBuiltin<Value>) {
    KivType* const made = BuiltinMade<Value>::type.load(std::memory_order_acquire);
    return made ? made : Builtin<Value>::_fwkType();
  } else {
    return Builtin<Value>::_fwkType();
  }
}

/// `typeOf<Value>`, or a type's own getter, where a table needs a type before it exists.
using TypeGetter = KivType* (*)();

}  // namespace Kiv
