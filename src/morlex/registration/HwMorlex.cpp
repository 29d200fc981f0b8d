// What happens when the library is loaded: the model is registered and its names are bound.
#include <kiv/introspection/IntrospectionReactor.h>
#include <morlex/registration/Declarations.h>
#include <morlex/registration/HwMorlex.h>

namespace Hardware::Morlex::Registration {
namespace {

using Kiv::IntrospectionReactor;
using Kiv::KivAttr;
using Kiv::KivType;
using Model::Kind;
using Flags = KivAttr::AttrFlags;

constexpr Flags enumeratorFlags{Flags::readable | Flags::visible,
                                Flags::declared | Flags::constant | Flags::enumerator};
constexpr Flags logInterfaceFlags{Flags::readable | Flags::computed | Flags::visible,
                                  Flags::declared};
constexpr Flags keyFlags{Flags::readable | Flags::perInstance, Flags::declared};

// Each set builds on the one before, so a collection has all the flags of a single value. A
// back-pointer starts from `field` instead, and is therefore neither writable nor visible.
constexpr Flags flagsOf(Kind kind) {
  constexpr std::uint32_t field =
      Flags::readable | Flags::notifying | Flags::stored | Flags::perInstance;
  constexpr std::uint32_t single = field | Flags::writable | Flags::visible;
  constexpr std::uint32_t collection = single | Flags::collection | Flags::keyed;
  constexpr std::uint32_t second = std::uint32_t{Flags::declared} | Flags::ofModel;
  switch (kind) {
    case Kind::scalar:
      return {single, second};
    case Kind::reference:
      return {single | Flags::entityValued, second};
    case Kind::backPointer:
      return {field | Flags::setByOwner | Flags::entityValued | Flags::uncounted, second};
    case Kind::textMap:
      return {collection, second};
    case Kind::owned:
      return {collection | Flags::entityValued, second | Flags::owning};
    case Kind::directory:
    case Kind::pinMap:
      break;
  }
  // Directories and pin maps end up here: entity-valued like an owned collection, but without the
  // owning flag.
  return {collection | Flags::entityValued, second};
}

/// `target` is a type or an owned collection.
void declareArguments(auto& target, std::span<Model::Argument const> arguments) {
  // Name and type are queued in the same pass, so that equal positions in the two queues belong to
  // one argument.
  for (auto const& argument : arguments) {
    target.constructorArgNameQEnq(argument.name);
    target.constructorArgTypeQEnq(argument.type);
  }
}

void report(IntrospectionReactor& reactor, KivType* type, Kiv::Ptr<KivAttr> const& attribute) {
  type->attributeQEnq(attribute);
  reactor.handleAttr(attribute);
  reactor.handleAttrContextExit();
}

void declareAttribute(IntrospectionReactor& reactor, KivType* type, AttributeDeclaration const& a) {
  KivType* const keyType = a.keyType ? a.keyType() : nullptr;
  if (a.kind != Kind::owned && a.kind != Kind::directory) {
    reactor.defNoninstantiatingAttr(type, a.name, a.valueType(), keyType, flagsOf(a.kind),
                                    KivAttr::byModel, a.id);
    return;
  }

  type->scope()->attrDel(a.name);
  auto const keyAttr = type->scope()->attr("name");
  auto const collection =
      type->scope()->attrIs(a.name, a.valueType(), keyAttr.get(), nullptr, flagsOf(a.kind), a.id);
  collection->keyTypeIs(keyType);
  declareArguments(*collection, a.arguments);
  collection->keyAttrNameIs("name");
  if (a.kind == Kind::owned) collection->instantiationIs(KivAttr::findOrCreate);
  collection->collectionKindIs(KivAttr::hashMap);
  // The report comes last, so that the reactor is handed the collection with its key, arguments
  // and kind already set.
  report(reactor, type, collection);
}

void declareEntity(IntrospectionReactor& reactor, KivType* type, TypeDeclaration const& entity) {
  type->isEntityIs(true);
  type->hasGenericIfSupportIs(true);
  declareArguments(*type, entity.arguments);
  // The type gets copies of its own of what Kiv::Entity declares, and they are reported ahead of
  // the attributes from the schema.
  for (auto const& inherited : Kiv::Entity::_fwkType()->attributeQ()) {
    report(reactor, type, inherited->copyFor(type));
  }
  reactor.defNoninstantiatingAttr(type, "kivHasAttrLogInterface", Kiv::typeOf<bool>(), nullptr,
                                  logInterfaceFlags, KivAttr::byFramework,
                                  Kiv::kivHasAttrLogInterfaceAttrId);
  for (auto const& attribute : entity.attributes) declareAttribute(reactor, type, attribute);
  if (entity.hasKey) {
    reactor.defNoninstantiatingAttr(type, "fwkKey", Kiv::typeOf<Kiv::Name>(), nullptr, keyFlags,
                                    KivAttr::intrinsic, Kiv::fwkKeyAttrId);
  }
}

void declareEnum(IntrospectionReactor& reactor, KivType* type, TypeDeclaration const& enumeration) {
  using TypeFlags = KivType::KivTypeFlags;
  // Each pass reads the flags afresh, so the second keeps the bit that the first has set.
  for (auto const flag : {TypeFlags::enumeration, TypeFlags::passedByValue}) {
    type->typeFlagsIs({type->typeFlags().low | flag, type->typeFlags().high});
  }
  type->hasGenericIfSupportIs(true);
  // Ids follow the order of the list from 0, so the third enumerator gets 2. Reordering the list
  // would renumber them.
  Kiv::AttributeId id = 0;
  for (char const* const name : enumeration.enumerators) {
    reactor.defNoninstantiatingAttr(type, name, type, nullptr, enumeratorFlags, KivAttr::intrinsic,
                                    id++);
  }
  type->valAttrIs(type->scope()->attr("value").get());
}

// Runs as the library is loaded. The getter has to come first: it may make the type object, and
// may even run the whole registration before it returns. Handles are then looked up by name in the
// type's scope.
[[gnu::constructor]] void startUp() {
  for (TypeDeclaration const& declared : model.types) {
    KivType const* const type = declared.type();
    KivType::typeNodeIs(type, declared.fullName);
    for (auto const& attribute : declared.attributes) {
      if (attribute.handle) *attribute.handle = type->scope()->attr(attribute.name).get();
    }
  }
  // Getters that found no object have tried this already. Another call returns at once if
  // registration is done, and otherwise gives the reactor one more chance to be active.
  kivInitHwMorlex();
}

}  // namespace

// Re-entered through typeObject, which calls this whenever its cell is empty. Say the getter of A
// is called first: it comes here, `done` is set, and the loop over creationOrder calls the
// getters, A's among them. Their nested calls return at once, and each makes its object. Back in
// the first call for A, the second test of the cell finds it filled. Setting `done` after that
// loop would make the recursion endless.
void kivInitHwMorlex() {
  static bool done = false;
  if (done) return;
  auto const reactor = IntrospectionReactor::global();
  // An inactive reactor leaves `done` false, so that a later call can try again.
  if (!reactor->active()) return;
  done = true;

  // The type objects are made before any type is declared, because declarations also call the
  // getters of value and key types, and would otherwise decide the order.
  for (Kiv::TypeGetter const getter : model.creationOrder) getter();
  for (char const* const name : model.nameSpaces) reactor->handleNameSpace(name);
  for (TypeDeclaration const& declared : model.types) {
    KivType* const type = declared.type();
    reactor->handleType(type, type->baseType());
    type->sizeIs(declared.size);
    (declared.enumerators.empty() ? declareEntity : declareEnum)(*reactor, type, declared);
    reactor->handleScopeExit();
  }
  // One exit for each namespace entered above: with two names, `open` is 2, then 1, and the loop
  // stops at 0.
  for (std::size_t open = model.nameSpaces.size(); open != 0; --open) reactor->handleScopeExit();
}

}  // namespace Hardware::Morlex::Registration
