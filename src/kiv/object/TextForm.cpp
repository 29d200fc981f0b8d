#include <kiv/object/TextForm.h>

#include <string>

namespace Kiv {

String8 valueToStrep(String8 const& text) {
  std::string quoted = "'";
  for (char const c : text.view()) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

String8 valueToStrepOfRawPtr(Entity const* entity, std::type_info const& /*type*/) {
  return entity ? valueToStrep(entity->fullName()) : "null";
}

}  // namespace Kiv
