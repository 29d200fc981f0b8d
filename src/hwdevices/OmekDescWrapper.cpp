/*
 * Serves a descriptor's attributes to generic clients from one compile-time table, which pairs
 * each id with its type, a reader and, for bus parameters, a writer. Registration walks the table
 * to describe the attributes on the type object, and the wrapper indexes the same table to carry
 * out reads and writes. Changes flow the other way: the reactor hears of them from the descriptor
 * and hands them to the wrapper, which passes them on.
 */
#include <hwdevices/OmekDesc.h>
#include <hwdevices/OmekDescWrapper.h>
#include <kiv/reflection/GenericIfObserved.h>
#include <kiv/reflection/ValueConversions.h>

#include <array>
#include <type_traits>

namespace SmbusOmek {
namespace {

using Kiv::AttributeId;
using Kiv::GenericIf;
using Kiv::Ptr;

struct Attribute {
  OmekDesc::AttrId id;
  Kiv::TypeGetter type;
  Ptr<GenericIf> (*read)(OmekDesc const& descriptor, bool isConst);
  /// Null if the attribute is read-only.
  void (*write)(OmekDesc& descriptor, void* value) = nullptr;

  char const* name() const { return OmekDesc::attributeName(id); }
};

template <auto get>
using ValueOf = std::invoke_result_t<decltype(get), OmekDesc>;

template <auto get>
constexpr Attribute readable(OmekDesc::AttrId id) {
  return {id, Kiv::typeOf<ValueOf<get>>, [](OmekDesc const& descriptor, bool isConst) {
            return Kiv::wrap((descriptor.*get)(), isConst);
          }};
}

template <auto get, auto set>
constexpr Attribute writable(BusParameter<get, set> parameter) {
  Attribute attribute = readable<get>(parameter.id);
  // `value` carries no type of its own and is read as the getter's type, so the caller must have
  // checked it first, as `attributeOp` does through `require`.
  attribute.write = [](OmekDesc& descriptor, void* value) {
    (descriptor.*set)(Kiv::valueAt<ValueOf<get>>(value));
  };
  return attribute;
}

/// In the order of the ids.
constexpr auto attributes = std::apply(
    [](auto... parameter) {
      // `device` has no setter and so is added apart from the bus parameters. It must come first,
      // because `deviceAttrId` maps to index 0.
      return std::array{readable<&OmekDesc::device>(OmekDesc::deviceAttrId),
                        writable(parameter)...};
    },
    busParameters);

class Wrapper final : public Kiv::GenericIfObserved {
 public:
  struct Reactor final : Kiv::GenericIfReactor<OmekDesc> {
    void onAttribute(AttributeId id) override {
      if (kivReactorAdapter_) static_cast<Wrapper*>(kivReactorAdapter_)->onChange(id);
    }
  };

  Wrapper(Reactor& adapter, OmekDesc const* descriptor, bool isConst)
      : GenericIfObserved(OmekDesc::_fwkType(), attributes.back().id, adapter, adapter, descriptor,
                          isConst) {}

  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) override {
    // The subtraction is unsigned, so an id below `firstOwnAttrId` wraps to a huge index. The
    // single comparison below thus sends ids on either side of the table to the base class.
    auto const index = static_cast<std::size_t>(op.attributeId) - Kiv::firstOwnAttrId;
    if (index >= attributes.size()) return GenericIfObserved::attributeOp(op, key, value);

    Attribute const& a = attributes[index];
    refuseIfConst(op);
    if (key) throwBadIndexAttrException(a.name());
    if (op.opId == AttributeOp::opRead) return a.read(descriptor(), isConst());
    // A write to `device` ends here, since its entry has no writer.
    if (op.opId != AttributeOp::opWrite || !a.write) {
      throwOpNotSupportedException(a.name(), op.opId, false);
    }
    void* const argument = require(value.get(), a.type(), a.name());
    a.write(descriptor(), argument);
    return nullptr;
  }

 private:
  // The reference is mutable even when the wrapper is const, so `attributeOp` has to call
  // `refuseIfConst` before it writes.
  OmekDesc& descriptor() const { return static_cast<OmekDesc&>(entity()); }

  void onChange(AttributeId id) {
    if (!kivOnAttribute(id, nullptr)) onAttribute(id);
  }
  void replayStep(AttributeId id, bool /*whole*/) override { onChange(id); }
};

}  // namespace

void registerDescriptorAttributes(Kiv::KivType& type) {
  using Flags = Kiv::KivAttr::AttrFlags;
  for (Attribute const& a : attributes) {
    std::uint32_t flags = Flags::readable | Flags::stored | Flags::visible | Flags::perInstance;
    // Both flags hang on the writer: an attribute without a setter has no changes to announce.
    if (a.write) flags |= Flags::writable | Flags::notifying;
    if (a.type()->isA(Kiv::Entity::_fwkType())) flags |= Flags::entityValued;
    auto const attribute =
        type.scope()->attrIs(a.name(), a.type(), nullptr, nullptr, {flags, Flags::declared}, a.id);
    attribute->introspectionFlagsIs(Kiv::KivAttr::byModel);
    type.attributeQEnq(attribute);
  }
}

Ptr<GenericIf> wrapDescriptor(Kiv::PtrInterface* object, bool isConst) {
  return Kiv::make<Wrapper>(*Kiv::make<Wrapper::Reactor>(), dynamic_cast<OmekDesc*>(object),
                            isConst);
}

}  // namespace SmbusOmek
