// How names and references to entities are written in messages and for generic clients.
#pragma once

#include <kiv/containers/String8.h>
#include <kiv/object/Entity.h>

#include <typeinfo>

namespace Kiv {

/// The text between apostrophes, with a backslash before each apostrophe or backslash in it.
String8 valueToStrep(String8 const& text);

/// The entity's full name as a quoted text, or `null`.
String8 valueToStrepOfRawPtr(Entity const* entity, std::type_info const& type);

}  // namespace Kiv
