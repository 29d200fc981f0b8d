// The type objects of the framework's own types.
#include <kiv/introspection/KivType.h>

namespace Kiv {
namespace {

KivType* bind(char const* fullName, Ptr<KivType> const& type) {
  KivType::typeNodeIs(type.get(), fullName);
  return KivType::keep(type);
}

}  // namespace

KivType* PtrInterface::_fwkType() {
  static KivType* const type =
      bind("Kiv::PtrInterface",
           make<KivType>("PtrInterface", nullptr, nullptr, KivType::KivTypeFlags()));
  return type;
}

KivType* Entity::_fwkType() {
  static KivType* const type =
      bind("Kiv::Entity",
           make<KivType>("Entity", nullptr, PtrInterface::_fwkType(), KivType::KivTypeFlags()));
  return type;
}

}  // namespace Kiv
