// The small objects that directories and value collections are made of.
#pragma once

#include <kiv/containers/HashMap.h>

#include <cstdint>
#include <utility>

namespace Hardware::Morlex::Model {

struct EntryAccess;

/// A key with its value.
template <class Key, class Value>
class ValueEntry : public Kiv::PtrInterface {
 public:
  ValueEntry(Key key, Value value) : key_(std::move(key)), value_(std::move(value)) {}

  Key const& fwkKey() const { return key_; }
  Key const& key() const { return key_; }
  Value const& value() const { return value_; }

 private:
  friend Kiv::Chain;
  friend EntryAccess;

  Key key_;
  Value value_;
  Kiv::ChainLink chainLink;
};

/// A reference to an entity, never null. The entity's name is the key.
template <class Target>
class DirectoryEntry : public Kiv::PtrInterface {
 public:
  explicit DirectoryEntry(Kiv::Ptr<Target> entity) : value_(std::move(entity)) {}

  Kiv::Name const& fwkKey() const { return value_->fwkKey(); }
  Kiv::Name const& key() const { return fwkKey(); }
  Kiv::Ptr<Target> const& value() const { return value_; }

 private:
  friend Kiv::Chain;
  friend EntryAccess;

  Kiv::Ptr<Target> value_;
  Kiv::ChainLink chainLink;
};

/// What a collection's accessor returns for a member: null or the empty text if there is none.
template <class Member>
auto valueOf(Member* member) {
  if constexpr (requires { member->value(); }) {
    return member ? member->value() : std::remove_cvref_t<decltype(member->value())>();
  } else {
    return Kiv::Ptr<Member>(member);
  }
}

/// An entry that is in no collection; null unless `isPresent`.
template <class Entry, class... Arguments>
Kiv::Ptr<Entry> looseEntry(bool isPresent, Arguments const&... arguments) {
  return isPresent ? Kiv::make<Entry>(arguments...) : nullptr;
}

/// The changes of one collection that a reactor has put off.
template <class Key>
struct PendingChanges {
  /// The key of the latest one.
  Key pendingKey{};
  std::uint8_t pendingCount = 0;
};

}  // namespace Hardware::Morlex::Model
