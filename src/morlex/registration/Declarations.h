// The schema as data, for start-up to walk. Schema.cpp, which is generated, holds it.
#pragma once

#include <kiv/introspection/TypeOf.h>
#include <morlex/model/Descriptors.h>

#include <span>

#pragma GCC visibility push(hidden)
namespace Hardware::Morlex::Registration {

struct AttributeDeclaration {
  Kiv::AttributeId id;
  char const* name;
  Model::Kind kind;
  Kiv::TypeGetter valueType;
  /// Null unless it is a collection.
  Kiv::TypeGetter keyType;
  /// Where start-up leaves the attribute's descriptor; null for a back-pointer.
  Kiv::KivAttr const** handle;
  /// What an owned collection needs to create a member.
  std::span<Model::Argument const> arguments;
};

/// An enumeration if it has enumerators, and otherwise an entity type.
struct TypeDeclaration {
  char const* fullName;
  Kiv::TypeGetter type;
  unsigned size;
  /// Whether entities of this type stand in collections, and so have a key.
  bool hasKey;
  std::span<char const* const> enumerators;
  std::span<Model::Argument const> arguments;
  std::span<AttributeDeclaration const> attributes;
};

struct ModelDeclaration {
  /// From the outermost inwards.
  std::span<char const* const> nameSpaces;
  std::span<TypeDeclaration const> types;
  /// The same types, in the order in which registration makes their type objects.
  std::span<Kiv::TypeGetter const> creationOrder;
  /// The `.kiv.type` section. Nothing reads it; this pointer keeps the linker from discarding it.
  char const* typeSection;
};

extern ModelDeclaration const model;

}  // namespace Hardware::Morlex::Registration
#pragma GCC visibility pop
