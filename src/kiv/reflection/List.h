// The arguments from which a generic client has an entity built.
#pragma once

#include <kiv/reflection/ValueType.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace Kiv {

/// Wrappers in argument order; any may be null. A copy shares the wrappers.
class GenericIf::List {
 public:
  List() = default;
  List(std::initializer_list<Ptr<GenericIf>> elements) : elements_(elements) {}

  static KivType* _fwkType();

  std::uint32_t count() const { return static_cast<std::uint32_t>(elements_.size()); }
  auto begin() const { return elements_.begin(); }
  auto end() const { return elements_.end(); }

  void enq(Ptr<GenericIf> element) { elements_.push_back(std::move(element)); }

 private:
  std::vector<Ptr<GenericIf>> elements_;
};

/// The wrapper of a list; `wrap(list)` makes one. Its elements' types are not part of its text
/// form, so that cannot be read back.
class GenericIf::List_ : public GenericIfValue {
 public:
  explicit List_(List list, bool isConst = false)
      : GenericIfValue(List::_fwkType(), &list_, isConst), list_(std::move(list)) {}

  String8 strRep() const override;

 private:
  List list_;
};

struct Parameter {
  char const* name;
  TypeGetter type;
  /// Whether it is a reference to an entity, and so may be null.
  bool isReference = false;
};

/// A list that has been found to fit a constructor's parameters.
class Arguments {
 public:
  /// Judges the arguments one by one, then their number. Raises a `TypeException` if `list` is no
  /// `List_` or an argument does not fit, and an `UnknownArgException` naming `callee` for a
  /// surplus.
  Arguments(GenericIf const* list, std::span<Parameter const> parameters, char const* callee);

  /// One address for each parameter, for `valueAt`. They last as long as this object.
  void* const* addresses() const { return addresses_.data(); }

 private:
  GenericIf::List list_;
  std::vector<void*> addresses_;
};

/// The one argument of a constructor that takes only a name.
Name nameArgument(GenericIf const* list, KivType const* callee);

}  // namespace Kiv
