// Reading and writing attributes by id. Every check comes before the entity is touched.
//
// A mutator runs the client's callback, which may drop the wrapper. Nothing here uses the wrapper
// once it has called one.
#include <kiv/reflection/ValueConversions.h>
#include <morlex/reflection/EntityWrapper.h>

namespace Hardware::Morlex::Reflection {
namespace {

using Kiv::GenericIf;
using Kiv::Ptr;
using Model::Kind;
using enum GenericIf::AttributeOp::OpId;

/// The address of the value to write. Only a reference to an entity may be missing.
[[gnu::always_inline]] inline void* valueIn(Access const& a, GenericIf const* value) {
  if (a.kind == Kind::scalar || a.kind == Kind::textMap) {
    return GenericIf::require(value, a.valueType(), a.name);
  }
  return value ? value->addressAs(a.valueType()) : nullptr;
}

}  // namespace

Kiv::String8 EntityWrapper::attributeString(Kiv::AttributeId id) const {
  Access const* const a = attribute(id);
  return a ? a->name : GenericIfEntity::attributeString(id);
}

Ptr<GenericIf> EntityWrapper::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                          Ptr<GenericIf> const& value) {
  // Reading or writing an attribute of one value are the commonest operations. Where no check of
  // the entity, the key or the constness can fail, they go straight to the accessor or mutator.
  Access const* const a = attribute(op.attributeId);
  if (a && !a->isCollection() && !key && object()) [[likely]] {
    auto& owner = static_cast<Kiv::Entity&>(*object());
    if (op.opId == opRead) return a->read(owner, nullptr, isConst());
    if (op.opId == opWrite && !isConst() && a->assign) {
      // Our reactor passes a change of one value on to the client alone.
      Kiv::EntityReactor const* const idle = hasClient() ? nullptr : &genericIfAdapter();
      return a->assign(owner, value.get(), idle);
    }
  }
  return anyOp(op, key, value);
}

Ptr<GenericIf> EntityWrapper::anyOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                    Ptr<GenericIf> const& value) {
  refuseIfConst(op);
  Access const* const a = attribute(op.attributeId);
  if (!a) return GenericIfEntity::attributeOp(op, key, value);
  return a->isCollection() ? collectionOp(*a, op.opId, key.get(), value.get())
                           : singleOp(*a, op.opId, key.get(), value.get());
}

inline Ptr<GenericIf> EntityWrapper::singleOp(Access const& a, AttributeOp::OpId op,
                                              GenericIf const* key, GenericIf const* value) {
  if (key) throwBadIndexAttrException(a.name);
  if (op == opRead) return a.read(entity(), nullptr, isConst());
  if (op != opWrite) throwOpNotSupportedException(a.name, op, false);
  void* const argument = valueIn(a, value);
  return a.write(entity(), &argument);
}

Ptr<GenericIf> EntityWrapper::collectionOp(Access const& a, AttributeOp::OpId op,
                                           GenericIf const* key, GenericIf const* value) {
  switch (op) {
    case opCount:
      return Kiv::wrap(a.members(entity()).count(), isConst());
    case opVersion:
      return Kiv::wrap(a.members(entity()).version(), isConst());
    case opWrite:
      return writeMember(a, key, value);
    case opRead:
    case opContains:
    case opDelete:
      break;
    default:
      throwOpNotSupportedException(a.name, op, false);
  }
  void* const address = a.keyIn(key);
  if (op == opRead) return a.read(entity(), address, isConst());
  if (op == opContains) return Kiv::wrap(a.find(entity(), address) != nullptr, isConst());
  return a.remove(entity(), address);
}

Ptr<GenericIf> EntityWrapper::writeMember(Access const& a, GenericIf const* key,
                                          GenericIf const* value) {
  if (!a.isKeyedByName()) {
    void* const arguments[] = {a.keyIn(key), valueIn(a, value)};
    return a.write(entity(), arguments);
  }
  if (key) throwBadIndexAttrException(a.name);
  if (a.kind == Kind::directory) {
    void* const member = valueIn(a, value);
    return a.write(entity(), &member);
  }
  Kiv::Arguments const arguments(value, a.parameters, a.name);
  return a.write(entity(), arguments.addresses());
}

Ptr<Kiv::Entity> child(std::span<Access const> attributes, Kiv::Entity const& owner,
                       Kiv::Name const& collection, Kiv::Name const& name) {
  for (Access const& a : attributes) {
    if (a.kind == Kind::owned && collection == a.name) {
      return static_cast<Kiv::Entity*>(a.find(owner, &name));
    }
  }
  return nullptr;
}

}  // namespace Hardware::Morlex::Reflection
