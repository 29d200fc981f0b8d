// The codec of the attribute of one model class, bound at compile time to its accessor and
// mutator.
#pragma once

#include <kiv/log/ValueCodec.h>

#include <type_traits>

namespace Kiv::NboAttrLog {

/// The codec of the attribute of an `Owner` whose accessor is `get` and whose mutator is `set`.
/// `field`, if there is one, holds the value, which can then be read without counting a read.
/// `isAssigned` says that `set` does no more than `ObservedEntity::storeAndNotify` on `field`.
/// `sequel` is what follows each record of the attribute, if anything.
template <class Owner, auto get, auto set, auto field = nullptr, bool isAssigned = false,
          Sequel const& sequel = noSequel>
class ValueCodecOf final : public ValueCodec<std::invoke_result_t<decltype(get), Owner>> {
  using Value = std::invoke_result_t<decltype(get), Owner>;
  static constexpr bool mayStoreUntold =
      isAssigned && !std::is_null_pointer_v<decltype(field)> && !ValueCodec<Value>::isReference;

 public:
  constexpr ValueCodecOf(AttributeId id, char const* name, Value (*initial)())
      : ValueCodec<Value>(id, name, load, peek, store, sequel, initial) {}

  void decode(Adapter& adapter, Message const& message) const override {
    if constexpr (mayStoreUntold) {
      auto const apply = [&adapter](LoggedEntity& entity, Value const& value) {
        storeReceived(adapter, entity, value);
      };
      this->decodeWith(adapter, message, peek, apply, sequel);
    } else {
      this->decodeWith(adapter, message, peek, store, sequel);
    }
  }

 private:
  /// `store` for a received change, which differs from the present value unless the sequel
  /// rederives what follows from it. Most often the entity's only reactor is the applying adapter's
  /// own, whose hook would do no more than settle the change; then the change is settled here, as
  /// the hook would settle it in the walk that it is spared, and nobody is told. Nothing runs
  /// between the test and the store that could change the list or the adapter's flags.
  static void storeReceived(Adapter& adapter, LoggedEntity& entity, Value const& value) {
    if (entity.wouldTellOnly(adapter.kivNboAttrLogSaAdapter()) &&
        WriteGate::settleInbound(adapter, ObservedEntity::walkDepth() + 1)) {
      auto& stored = static_cast<Owner&>(entity).*field;
      if constexpr (sequel.rederives) {
        entity.storeUntold(stored, value);
      } else {
        entity.storeChangeUntold(stored, value);
      }
    } else {
      store(entity, value);
    }
  }

  static Value load(LoggedEntity const& entity) {
    return (static_cast<Owner const&>(entity).*get)();
  }
  static Value peek(LoggedEntity const& entity) {
    if constexpr (std::is_null_pointer_v<decltype(field)>) {
      return (static_cast<Owner const&>(entity).*get)();
    } else {
      return static_cast<Owner const&>(entity).*field;
    }
  }
  static void store(LoggedEntity& entity, Value const& value) {
    (static_cast<Owner&>(entity).*set)(value);
  }
};

/// `initial` gives the value of a new entity; without it, the value is one of the arguments with
/// which an entity is announced and made.
template <class Owner, auto get, auto set, auto field = nullptr, bool isAssigned = false,
          Sequel const& sequel = noSequel>
constexpr auto valueCodec(AttributeId id, char const* name,
                          std::invoke_result_t<decltype(get), Owner> (*initial)() = nullptr) {
  return ValueCodecOf<Owner, get, set, field, isAssigned, sequel>(id, name, initial);
}

}  // namespace Kiv::NboAttrLog
