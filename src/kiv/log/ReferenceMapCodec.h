// The codec of directories and pin maps, whose members refer to entities that live elsewhere.
#pragma once

#include <kiv/log/CollectionCodec.h>

namespace Kiv::NboAttrLog {

class ReferenceMapCodec : public CollectionCodec<Kiv::String8> {
 protected:
  /// In a directory the key is the entity's name, and does not travel with it.
  enum class Keying { byEntityName, byOwnKey };

  constexpr ReferenceMapCodec(Kiv::AttributeId attributeId, char const* attributeName,
                              Keying keying)
      : CollectionCodec(attributeId, attributeName, Shape::collection), keying_(keying) {}
  ~ReferenceMapCodec() = default;

  virtual Kiv::LoggedEntity* targetOf(Member const& member) const = 0;
  /// Raises unless the reference is null or of the collection's type.
  virtual Kiv::Ptr<Kiv::Entity> readTarget(In& in) const = 0;
  /// Calls the mutator.
  virtual void store(Kiv::Entity& owner, Key const& key, Kiv::Entity* target) const = 0;
  /// Whether `entity` is of the collection's type.
  virtual bool fits(Kiv::Entity const& entity) const = 0;

 private:
  bool write(Adapter& adapter, Key const& key, Member* member) const final;
  void oweReferencesTo(Adapter& adapter, Kiv::Entity const& target) const final;
  void decodeMember(Adapter& adapter, Message const& message) const final;
  void retarget(Adapter& adapter, Kiv::Entity const& from,
                Kiv::Ptr<Kiv::Entity> const& to) const final;

  Keying keying_;
};

}  // namespace Kiv::NboAttrLog
