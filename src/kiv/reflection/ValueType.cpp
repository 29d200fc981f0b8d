/*
 * Implements the parts of value wrappers and their type objects that do not depend on the value's
 * C++ type. Reading the attribute and cloning both pass the address of the wrapped field to the
 * type object's `genericIf`, which builds a new wrapper around a copy. One id links the attribute
 * that the type's constructor registers to the wrapper's lookups.
 */
#include <kiv/reflection/ValueType.h>

namespace Kiv {
namespace {

constexpr char valueAttrName[] = "value";

}  // namespace

void* GenericIfValue::voidPtrIs(Ptr<KivType const> const& type) const {
  if (type != this->type()) refuseType();
  return valueAddress();
}

String8 GenericIfValue::attributeString(AttributeId id) const {
  return id == valueAttrId ? valueAttrName : GenericIf::attributeString(id);
}

AttributeId GenericIfValue::attributeId(String8 name) const {
  return name == valueAttrName ? valueAttrId : GenericIf::attributeId(name);
}

Ptr<GenericIf> GenericIfValue::attributeOp(AttributeOp const& op,
                                           Ptr<GenericIf const> const& /*key*/,
                                           Ptr<GenericIf> const& /*value*/) {
  if (op.attributeId != valueAttrId) throwUnknownAttrException(type()->name().charPtr());
  return type()->genericIf(valueAddress(), false);
}

// Unlike a read of the attribute, a clone stays const if this wrapper is.
Ptr<GenericIf> GenericIfValue::clone() { return type()->genericIf(valueAddress(), isConst()); }

ValueTypeBase::ValueTypeBase(Name name) : KivType(std::move(name), nullptr, nullptr, {}) {
  using Flags = KivAttr::AttrFlags;
  scope()->attrIs(valueAttrName, this, nullptr, nullptr, {Flags::readable, Flags::declared},
                  GenericIfValue::valueAttrId);
}

ValueTypeBase::~ValueTypeBase() = default;

}  // namespace Kiv
