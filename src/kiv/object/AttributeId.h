// Attribute numbers. They are unique within a type, and they travel in the attribute log.
#pragma once

#include <cstdint>

namespace Kiv {

using AttributeId = std::int32_t;

/// The key of an entity in its owner's collection.
constexpr AttributeId fwkKeyAttrId = 0;
constexpr AttributeId entityNameAttrId = 2;
constexpr AttributeId entityParentAttrId = 3;
/// Stands for the loss of an entity's last reference where a hook's failure is reported.
constexpr AttributeId zeroReferencesAttrId = 5;
/// The `parentAttrId` of an entity that no collection has ever held.
constexpr AttributeId noParentAttrId = 0x88;
constexpr AttributeId kivHasAttrLogInterfaceAttrId = 154;
/// A type numbers its own attributes from here. Smaller ids are the framework's.
constexpr AttributeId firstOwnAttrId = 258;

/// The name of an attribute that the framework gives to entities; null for any other id.
constexpr char const* frameworkAttributeName(AttributeId id) {
  switch (id) {
    case fwkKeyAttrId:
      return "fwkKey";
    case entityNameAttrId:
      return "name";
    case entityParentAttrId:
      return "parent";
    case kivHasAttrLogInterfaceAttrId:
      return "kivHasAttrLogInterface";
    default:
      return nullptr;
  }
}

}  // namespace Kiv
