// Walking a collection of any kind.
#include <morlex/reflection/EntityWrapper.h>

namespace Hardware::Morlex::Reflection {
namespace {

using Kiv::GenericIf;
using Kiv::Ptr;

/// Holds the entity itself, because the wrapper that made it can be moved to another.
///
/// While the collection keeps the version at which the walk last stood on a member, the next one is
/// that member's successor on its chain. Only after a change does a step search the chain for the
/// member's place, which costs as much as the chain is long: a walk that always searched would be
/// quadratic in a crowded bucket, and a peer chooses the keys.
class Position final : public GenericIf::IteratorState {
 public:
  Position(Access const& collection, Kiv::Entity const& owner, Kiv::PtrInterface* member,
           int bucket)
      : collection_(collection),
        owner_(&owner),
        version_(collection.members(owner).version()),
        bucket_(bucket),
        current_(member) {}

  bool nonNull() const override { return current_ != nullptr; }
  std::unique_ptr<IteratorState> clone() const override {
    return std::make_unique<Position>(*this);
  }
  void advance() override {
    Kiv::HashMapGeneric const& members = collection_.members(*owner_);
    Kiv::PtrInterface* const next = version_ == members.version()
                                        ? members.findSuccessor(current_.get(), &bucket_)
                                        : members.findNextG(current_.get(), &bucket_);
    // The version is taken first: letting go of a removed member can change the map again.
    version_ = members.version();
    current_ = next;
  }
  Ptr<GenericIf> key() const override { return collection_.keyOf(*current_); }
  Ptr<GenericIf> value(bool isConst) const override {
    return collection_.valueOf(*current_, isConst);
  }

 private:
  Access const& collection_;
  Ptr<Kiv::Entity const> owner_;
  std::uint32_t version_;
  int bucket_;
  Ptr<Kiv::PtrInterface> current_;
};

}  // namespace

Access const* EntityWrapper::collection(Kiv::AttributeId id) const {
  Access const* const a = attribute(id);
  return a && a->isCollection() ? a : nullptr;
}

GenericIf::AttributeIteratorConst EntityWrapper::attributeIteratorConst(Kiv::AttributeId id) const {
  Access const* const a = collection(id);
  if (!a) return GenericIfEntity::attributeIteratorConst(id);
  int bucket = Kiv::HashMapGeneric::noBucket;
  Kiv::PtrInterface* const first = a->members(entity()).findNextG(nullptr, &bucket);
  return {this, id, std::make_unique<Position>(*a, entity(), first, bucket)};
}

GenericIf::AttributeIteratorConst EntityWrapper::attributeIteratorKeyConst(
    Kiv::AttributeId id, Ptr<GenericIf const> const& key) const {
  Access const* const a = collection(id);
  if (!a) return GenericIfEntity::attributeIteratorKeyConst(id, key);
  void const* const address = a->keyIn(key.get());
  Kiv::PtrInterface* const member = a->find(entity(), address);
  int const bucket =
      member ? a->members(entity()).bucketOfMember(member) : Kiv::HashMapGeneric::noBucket;
  return {this, id, std::make_unique<Position>(*a, entity(), member, bucket)};
}

}  // namespace Hardware::Morlex::Reflection
