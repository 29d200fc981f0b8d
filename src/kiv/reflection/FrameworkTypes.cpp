// The type objects of the framework's own types. Loading the library makes them known by name.
#include <kiv/reflection/EntityType.h>
#include <kiv/reflection/List.h>
#include <kiv/reflection/ValueConversions.h>
#include <kiv/reflection/ValueType.h>

#include <atomic>

namespace Kiv {
namespace {

class ListType final : public ValueTypeBase {
 public:
  ListType() : ValueTypeBase("List") {}

  using KivType::genericIf;
  Ptr<GenericIf> genericIf(void const* list, bool isConst) const override {
    using List = GenericIf::List;
    return make<GenericIf::List_>(list ? *static_cast<List const*>(list) : List(), isConst);
  }
};

/// Kept out of line, because the getters are called for every value that is wrapped.
template <class Value>
[[gnu::noinline]] KivType* makeValueType(char const* name, char const* fullName) {
  return KivType::keep(make<ValueType<Value>>(name), fullName);
}

/// The type once `valueType` has made it, and null before: read without the guard of its static.
template <class Value>
constinit std::atomic<KivType const*> madeType = nullptr;

template <class Value>
KivType* valueType(char const* name, char const* fullName) {
  static KivType* const type = [&] {
    KivType* const made = makeValueType<Value>(name, fullName);
    madeType<Value>.store(made, std::memory_order_release);
    // The copy that `typeOf` reads everywhere; the one above needs no indirection in this library.
    if constexpr (PublishedBuiltin<Value>)
      BuiltinMade<Value>::type.store(made, std::memory_order_release);
    return made;
  }();
  return type;
}

/// Out of line, so that `wrapValue` saves no registers for it.
template <class Value>
[[gnu::noinline]] GenericIf* wrapSlowly(Value const& value, bool isConst) {
  return make<ValueIf<Value>>(value, isConst, typeOf<Value>()).release();
}

/// A wrapper of a copy of `value`, without a call where a spare block waits.
template <class Value>
Ptr<GenericIf> wrapValue(Value const& value, bool isConst) {
  KivType const* const type = madeType<Value>.load(std::memory_order_acquire);
  GenericIf* wrapper = type ? ValueIf<Value>::fromSpare(value, isConst, type) : nullptr;
  if (!wrapper) [[unlikely]]
    wrapper = wrapSlowly(value, isConst);
  return Ptr<GenericIf>::adopt(wrapper);
}

/// Part of the framework, so it has its attributes whether or not introspection is active.
KivType* makeEntityType() {
  using Flags = KivAttr::AttrFlags;
  KivType* const type =
      KivType::keep(make<EntityType<Entity>>("Entity", nullptr, PtrInterface::_fwkType(),
                                             KivType::KivTypeFlags()),
                    "Kiv::Entity");
  type->isEntityIs(true);
  type->hasGenericIfSupportIs(true);
  auto const define = [&](AttributeId id, KivType* valueType, std::uint32_t flags) {
    flags |= Flags::readable | Flags::visible | Flags::perInstance;
    auto const attribute = type->scope()->attrIs(frameworkAttributeName(id), valueType, nullptr,
                                                 nullptr, {flags, Flags::declared}, id);
    attribute->introspectionFlagsIs(KivAttr::byFramework);
    type->attributeQEnq(attribute);
  };
  define(entityNameAttrId, Name::_fwkType(), 0);
  define(entityParentAttrId, type, Flags::entityValued | Flags::uncounted);
  return type;
}

[[gnu::constructor]] void bindTypes() {
  for (TypeGetter getter : {typeOf<Entity>, typeOf<bool>, typeOf<unsigned int>, typeOf<U1>,
                            typeOf<String8>, typeOf<GenericIf::List>}) {
    getter();
  }
}

}  // namespace

template <>
constinit std::atomic<KivType*> BuiltinMade<bool>::type = nullptr;
template <>
constinit std::atomic<KivType*> BuiltinMade<unsigned int>::type = nullptr;
template <>
constinit std::atomic<KivType*> BuiltinMade<String8>::type = nullptr;

KivType* PtrInterface::_fwkType() {
  static KivType* const type =
      KivType::keep(make<KivType>("PtrInterface", nullptr, nullptr, KivType::KivTypeFlags()),
                    "Kiv::PtrInterface");
  return type;
}

KivType* Entity::_fwkType() {
  static KivType* const type = makeEntityType();
  return type;
}

KivType* GenericIf::List::_fwkType() {
  static KivType* const type = KivType::keep(make<ListType>(), "Kiv::GenericIf::List");
  return type;
}

template <>
KivType* Builtin<bool>::_fwkType() {
  return valueType<bool>("bool", "bool");
}

template <>
KivType* Builtin<unsigned int>::_fwkType() {
  return valueType<unsigned int>("unsigned int", "unsigned int");
}

template <>
KivType* Builtin<String8>::_fwkType() {
  return valueType<String8>("String8", "Kiv::String8");
}

KivType* Name::_fwkType() { return valueType<Name>("Name", "Kiv::Name"); }

template <>
Ptr<GenericIf> wrap(bool const& value, bool isConst) {
  return wrapValue(value, isConst);
}

template <>
Ptr<GenericIf> wrap(unsigned int const& value, bool isConst) {
  return wrapValue(value, isConst);
}

template <>
Ptr<GenericIf> wrap(U1 const& value, bool isConst) {
  return wrapValue(value, isConst);
}

}  // namespace Kiv

Kiv::KivType* U1::_fwkType() { return Kiv::valueType<U1>("U1", "U1"); }
