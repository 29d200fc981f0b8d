/*
 * Writes lists as text and matches them with the parameters of a constructor. `Arguments` keeps
 * its own copy of the list, which shares the wrappers, so the addresses taken from them stay valid
 * while it exists.
 */
#include <kiv/reflection/List.h>
#include <kiv/reflection/ValueConversions.h>

namespace Kiv {

String8 GenericIf::List_::strRep() const {
  String8 text;
  for (auto const& element : list_) {
    text = text + (text.empty() ? "" : ", ") + (element ? element->strRep() : "null");
  }
  // An empty list gives `()`, and two null elements give `(null, null)`.
  return "(" + text + ")";
}

// The cast gives null both for a missing list and for a wrapper of another kind, so one check
// refuses both.
Arguments::Arguments(GenericIf const* list, std::span<Parameter const> parameters,
                     char const* callee)
    : list_(valueAt<GenericIf::List>(GenericIf::require(dynamic_cast<GenericIf::List_ const*>(list),
                                                        GenericIf::List::_fwkType(),
                                                        "Kiv::GenericIf::List_"))) {
  auto next = list_.begin();
  for (Parameter const& parameter : parameters) {
    // One argument for two parameters fails here, and the exception names the second parameter.
    if (next == list_.end()) GenericIf::throwTypeException(parameter.name);
    GenericIf const* const element = (next++)->get();
    if (parameter.isReference) {
      // A null reference still takes its place, so that the addresses stay in step with the
      // parameters.
      addresses_.push_back(element ? element->voidPtrIs(parameter.type()) : nullptr);
    } else {
      addresses_.push_back(GenericIf::require(element, parameter.type(), parameter.name));
    }
  }
  if (next != list_.end()) GenericIf::throwUnknownArgException(callee);
}

Name nameArgument(GenericIf const* list, KivType const* callee) {
  static constexpr Parameter name[] = {{"name", typeOf<Name>}};
  Arguments const arguments(list, name, callee->name().charPtr());
  // The name is returned by value, because the address does not outlast `arguments`.
  return valueAt<Name>(arguments.addresses()[0]);
}

}  // namespace Kiv
