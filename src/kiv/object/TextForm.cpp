/*
 * Writes values and entity paths as text, putting a backslash before characters that would
 * otherwise read as delimiters.
 */
#include <kiv/object/TextForm.h>

#include <string>
#include <string_view>

namespace Kiv {
namespace {

std::string escaped(String8 const& text, std::string_view special) {
  std::string result;
  for (char const c : text.view()) {
    if (special.find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

}  // namespace

std::string pathOf(Entity const& entity, std::string_view special) {
  std::string path;
  // Recursion reaches the topmost entity first, so its name leads the path; attribute names go in
  // unescaped.
  if (auto const parent = entity.parent()) {
    path = pathOf(*parent, special) + '/';
    if (entity.parentAttrId() != noParentAttrId) {
      path += parent->attributeString(entity.parentAttrId()).str() + '/';
    }
  }
  return path + escaped(entity.name(), special);
}

// The text it's becomes 'it\'s'. Without escaping backslashes, one at the end would seem to escape
// the closing apostrophe.
String8 valueToStrep(String8 const& text) { return '\'' + escaped(text, "'\\") + '\''; }

String8 valueToStrep(unsigned number) { return format("%u", number); }

String8 valueToStrepOfRawPtr(Entity const* entity, std::type_info const& /*type*/) {
  return entity ? '\'' + pathOf(*entity, "'\\/") + '\'' : "null";
}

}  // namespace Kiv
