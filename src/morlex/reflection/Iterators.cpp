// Walking a collection of any kind.
#include <morlex/reflection/Wrapper.h>

namespace Hardware::Morlex::Reflection {
namespace {

using Kiv::GenericIf;
using Kiv::Ptr;

/// Holds the entity itself, because the wrapper that made it can be moved to another.
class Position final : public GenericIf::IteratorState {
 public:
  Position(Access const& collection, Kiv::Entity const& owner, Kiv::PtrInterface* member)
      : collection_(collection), owner_(&owner), current_(member) {}

  bool nonNull() const override { return current_ != nullptr; }
  std::unique_ptr<IteratorState> clone() const override {
    return std::make_unique<Position>(*this);
  }
  void advance() override {
    current_ = collection_.members(*owner_).findNextG(current_.get(), nullptr);
  }
  Ptr<GenericIf> key() const override { return collection_.keyOf(*current_); }
  Ptr<GenericIf> value(bool isConst) const override {
    return collection_.valueOf(*current_, isConst);
  }

 private:
  Access const& collection_;
  Ptr<Kiv::Entity const> owner_;
  Ptr<Kiv::PtrInterface> current_;
};

}  // namespace

Access const* Wrapper::collection(Kiv::AttributeId id) const {
  Access const* const a = attribute(id);
  return a && a->isCollection() ? a : nullptr;
}

GenericIf::AttributeIteratorConst Wrapper::attributeIteratorConst(Kiv::AttributeId id) const {
  Access const* const a = collection(id);
  if (!a) return GenericIfEntity::attributeIteratorConst(id);
  Kiv::PtrInterface* const first = a->members(entity()).findNextG(nullptr, nullptr);
  return {this, id, std::make_unique<Position>(*a, entity(), first)};
}

GenericIf::AttributeIteratorConst Wrapper::attributeIteratorKeyConst(
    Kiv::AttributeId id, Ptr<GenericIf const> const& key) const {
  Access const* const a = collection(id);
  if (!a) return GenericIfEntity::attributeIteratorKeyConst(id, key);
  void const* const address = a->keyIn(key.get());
  return {this, id, std::make_unique<Position>(*a, entity(), a->find(entity(), address))};
}

}  // namespace Hardware::Morlex::Reflection
