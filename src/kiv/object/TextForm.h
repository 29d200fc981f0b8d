// How values and references to entities are written in messages and for generic clients.
#pragma once

#include <kiv/containers/String8.h>
#include <kiv/containers/U1.h>
#include <kiv/object/Entity.h>

#include <concepts>
#include <string>
#include <string_view>
#include <typeinfo>

namespace Kiv {

/// The text between apostrophes, with a backslash before each apostrophe or backslash in it.
String8 valueToStrep(String8 const& text);

String8 valueToStrep(unsigned number);
inline String8 valueToStrep(U1 bit) { return valueToStrep(unsigned{bit.value()}); }
/// A template, so that a literal text is not taken for a `bool`.
template <std::same_as<bool> Bool>
String8 valueToStrep(Bool flag) {
  return flag ? "true" : "false";
}

/// The way down to `entity`, with a backslash before each character of a name that is `special`.
std::string pathOf(Entity const& entity, std::string_view special);

/// The entity's full name as a quoted text, or `null`. A slash within a name gets a backslash too.
String8 valueToStrepOfRawPtr(Entity const* entity, std::type_info const& type);

}  // namespace Kiv
