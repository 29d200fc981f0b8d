// The codec of an attribute that holds one value. How the value travels is in `WireValue.h`; the
// codec bound to the accessor and mutator of one model class is in `ValueCodecOf.h`.
#pragma once

#include <kiv/log/ReceivingGuards.h>
#include <kiv/log/WireValue.h>
#include <kiv/log/WriteGate.h>

namespace Kiv::NboAttrLog {

/// What the codec of an attribute does for a mutator that derives more from the value than the
/// value itself. Most attributes have none.
struct Sequel {
  /// Runs after each record that the codec writes, and after each received one that it applies.
  void (*follow)(Adapter& adapter) = nullptr;
  /// Whether a received value that equals the present one goes through the mutator all the same,
  /// which derives again what follows from it. Without this, such a value changes nothing.
  bool (*rederives)(Adapter& adapter) = nullptr;
  /// Runs before a received value that the codec applies goes through the mutator, so that what the
  /// mutator derives may be weighed against what was there before it; `follow` runs after it.
  void (*precede)(Adapter& adapter) = nullptr;
};

/// The sequel of an attribute that has none.
inline constexpr Sequel noSequel{};

/// A scalar, or if `Value` is a `Ptr`, a reference.
template <class Value>
class ValueCodec : public AttrCodec {
 protected:
  static constexpr bool isReference = requires { typename Value::Element; };

 public:
  using Get = Value (*)(LoggedEntity const& entity);
  using Set = void (*)(LoggedEntity& entity, Value const& value);

  /// `peek` reads the value as `get` does, but counts no read. `initial` is the value of a new
  /// entity; null for an argument of its announcement, which a new entity holds as announced.
  constexpr ValueCodec(AttributeId attributeId, char const* attributeName, Get get, Get peek,
                       Set set, Sequel sequel, Value (*initial)())
      : AttrCodec(attributeId, attributeName, Shape::single),
        get_(get),
        peek_(peek),
        set_(set),
        initial_(initial),
        sequel_(sequel) {}

  /// A scalar's present value, as the number that travels.
  auto encoded(LoggedEntity const& entity) const { return WireValue<Value>::encode(get_(entity)); }
  Value value(LoggedEntity const& entity) const { return get_(entity); }

  /// Inlined into each hook, which fixes the attribute's id, accessor and sequel.
  [[gnu::always_inline]] void changed(Adapter& adapter, void const* /*key*/) const override {
    if (WriteGate::settleInbound(adapter)) return;
    WriteGate gate(adapter, *this);
    if (!gate.isOpen() || !gate.admitValue()) return;
    LoggedEntity const& entity = *adapter.loggedEntity();
    MsgHeader header = gate.header();
    if constexpr (isReference) {
      auto const write = [&] {
        writeRecord(gate.out(), header, referenceTo(get_(entity).get(), gate.out()));
      };
      if (!gate.writeNaming(write)) return;
    } else {
      header.valueSize = WireValue<Value>::size;
      header.valueFlag = header.valueSize == 0;
      writeRecord(gate.out(), header, encoded(entity));
    }
    if (sequel_.follow) sequel_.follow(adapter);
  }

  void oweReferencesTo(Adapter& adapter, Entity const& target) const override {
    if constexpr (isReference) {
      if (peek_(*adapter.loggedEntity()).get() != &target) return;
      if (isOursToSendAgain(adapter, id)) {
        WriteGate(adapter, *this, WriteGate::Scope::pass).oweAfterRelease();
      }
    }
  }

  void retarget(Adapter& adapter, Entity const& from, Ptr<Entity> const& to) const override {
    if constexpr (isReference) {
      LoggedEntity& entity = *adapter.loggedEntity();
      if (peek_(entity).get() != &from) return;
      ReceivedChange const received(adapter);
      set_(entity, dynamicPtrCast<typename Value::Element>(to));
    }
  }

  void decode(Adapter& adapter, Message const& message) const override {
    decodeWith(adapter, message, peek_, set_, sequel_);
  }

  bool holdsInitial(Adapter const& adapter) const override {
    return !initial_ || peek_(*adapter.loggedEntity()) == initial_();
  }

 protected:
  /// `decode`, with `peek`, `set` and `sequel` in place of the codec's own. Given as constants,
  /// they are inlined: a codec of one attribute applies a plain change with no call through a
  /// pointer, and asks for no sequel that it does not have.
  template <class Peek, class Set>
  [[gnu::always_inline]] void decodeWith(Adapter& adapter, Message const& message, Peek peek,
                                         Set set, Sequel const& sequel) const {
    Value value = read(adapter, message.in);
    message.in.expectRemaining(0);
    // The answer goes through the adapter's hook, which a derived adapter may override.
    if (!message.applies) return adapter.doNotification(id, nullptr);

    // A record that crossed a write of ours, where the peer arbitrates, is held off: the peer
    // applies ours after it, and ends where we do.
    if (!takesReceived(adapter, id)) return;
    LoggedEntity& entity = *adapter.loggedEntity();
    // What equals the present value changes nothing, unless the mutator derives more from it.
    if (peek(entity) == value && !(sequel.rederives && sequel.rederives(adapter))) return;
    if (sequel.precede) sequel.precede(adapter);
    set(entity, value);
    if (sequel.follow) sequel.follow(adapter);
  }

 private:
  static Value read(Adapter& adapter, In& in) {
    if constexpr (isReference) {
      Value entity = in.nextEntity<typename Value::Element>();
      adapter.channelModeIs(Adapter::ChannelEntry::modeStructure);
      return entity;
    } else {
      return WireValue<Value>::read(in, adapter.streamDemuxer());
    }
  }

  Get get_;
  Get peek_;
  Set set_;
  Value (*initial_)();
  Sequel sequel_;
};

}  // namespace Kiv::NboAttrLog
