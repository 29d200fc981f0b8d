// Short forms of what a generic client does. It names no type of the model.
#pragma once

#include <gmock/gmock.h>
#include <kiv/reflection/Reflection.h>

#include <string>
#include <vector>

namespace Support {

using Wrapped = Kiv::Ptr<Kiv::GenericIf>;
using OpId = Kiv::GenericIf::AttributeOp::OpId;
using enum Kiv::GenericIf::AttributeOp::OpId;

inline Wrapped run(Wrapped const& wrapper, Kiv::AttributeId id, OpId op,
                   Wrapped const& key = nullptr, Wrapped const& value = nullptr) {
  return wrapper->attributeOp({id, op}, key, value);
}

inline Wrapped name(char const* text) { return Kiv::wrap(Kiv::Name(text)); }
inline Wrapped text(char const* bytes) { return Kiv::wrap(Kiv::String8(bytes)); }
inline Wrapped list(Kiv::GenericIf::List const& elements) { return Kiv::wrap(elements); }

/// The text form, or "none" for a null wrapper.
inline std::string shown(Kiv::Ptr<Kiv::GenericIf const> const& wrapper) {
  return wrapper ? wrapper->strRep().str() : "none";
}

/// Has `wrapper` log each change as "id" or "id[key]".
inline void record(Wrapped const& wrapper, std::vector<std::string>& log) {
  wrapper->callbackIs([&log](Kiv::AttributeId id, auto const& key) {
    log.push_back(std::to_string(id) + (key ? "[" + shown(key) + "]" : ""));
  });
}

/// Matches a function that raises a `Refusal` about `subject`, which its message names too.
template <class Refusal>
auto refuses(std::string const& subject) {
  using namespace testing;
  return Throws<Refusal>(AllOf(Property(&Refusal::subject, Eq(Kiv::String8(subject))),
                               Property(&Refusal::what, HasSubstr(subject))));
}

}  // namespace Support
