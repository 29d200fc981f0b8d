// The library's start-up, as far as the type getters take part in it.
#pragma once

#include <kiv/introspection/KivType.h>

#pragma GCC visibility push(hidden)
namespace Hardware::Morlex::Registration {

/// Declares the model to the introspection reactor, the first time that it finds that active.
void kivInitHwMorlex();

/// The one object of class `Type`. Loading the library calls every getter, so later calls only
/// read. Registration calls the getters in its turn, and may be what makes the object.
template <class Type>
Kiv::KivType* typeObject() {
  static Kiv::KivType* cell = nullptr;
  if (!cell) kivInitHwMorlex();
  if (!cell) cell = Kiv::KivType::keep(Kiv::make<Type>());
  return cell;
}

}  // namespace Hardware::Morlex::Registration
#pragma GCC visibility pop
