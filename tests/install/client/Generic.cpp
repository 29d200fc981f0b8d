// A host that links the model but names nothing of it. It exits with zero if the model is there.
#include <kiv/reflection/Reflection.h>

int main() {
  auto const* const type = Kiv::KivType::typeNode("Hardware::Morlex::CellConfig");
  return type && type->scope()->attr("omekDesc") ? 0 : 1;
}
