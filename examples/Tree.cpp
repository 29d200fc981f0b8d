// Knows nothing of the model: every name, value and member comes through reflection.
#include "Tree.h"

#include <kiv/reflection/Reflection.h>

#include <iostream>
#include <string>

namespace {

void print(Kiv::GenericIf& entity, std::string const& indent) {
  for (auto const& attribute : entity.type()->attributeQ()) {
    Kiv::AttributeId const id = attribute->attributeId();
    // Below the model's ids stand the framework's. A type also lists what it does not show, such
    // as a member's way back to its group, and reading that raises.
    using Flags = Kiv::KivAttr::AttrFlags;
    if (id < Kiv::firstOwnAttrId || !attribute->attrFlags().has(Flags::visible)) continue;

    if (!attribute->keyType()) {
      auto const value =
          entity.attributeOp({id, Kiv::GenericIf::AttributeOp::opRead}, nullptr, nullptr);
      std::cout << indent << attribute->name() << " = " << (value ? value->strRep() : "null")
                << '\n';
      continue;
    }
    for (auto at = entity.attributeIteratorConst(id); at; ++at) {
      std::cout << indent << attribute->name() << '[' << at.key()->strRep() << ']';
      if (at.value()->type()->isEntity()) {
        std::cout << '\n';
        print(*at.value(), indent + "  ");
      } else {
        std::cout << " = " << at.value()->strRep() << '\n';
      }
    }
  }
}

}  // namespace

void printTree(Kiv::Entity& root) {
  print(*Kiv::KivType::genericIf(&root, /*isConst=*/true), "  ");
}
