// The codec of an attribute that holds one value. How the value travels is in `WireValue.h`; the
// codec bound to the accessor and mutator of one model class is in `ValueCodecOf.h`.
#pragma once

#include <kiv/log/ReceivingGuards.h>
#include <kiv/log/WireValue.h>
#include <kiv/log/WriteGate.h>

namespace Kiv::NboAttrLog {

/// A scalar, or if `Value` is a `Ptr`, a reference.
template <class Value>
class ValueCodec : public AttrCodec {
 protected:
  static constexpr bool isReference = requires { typename Value::Element; };

 public:
  /// Runs after each record that the codec writes.
  using Sequel = void (*)(Adapter& adapter);

  using Get = Value (*)(LoggedEntity const& entity);
  using Set = void (*)(LoggedEntity& entity, Value const& value);

  /// `peek` reads the value as `get` does, but counts no read.
  constexpr ValueCodec(AttributeId attributeId, char const* attributeName, Get get, Get peek,
                       Set set, Sequel sequel)
      : AttrCodec(attributeId, attributeName, Shape::single),
        get_(get),
        peek_(peek),
        set_(set),
        sequel_(sequel) {}

  bool isHeldWhenPassedOn() const override { return true; }

  /// A scalar's present value, as the number that travels.
  auto encoded(LoggedEntity const& entity) const { return WireValue<Value>::encode(get_(entity)); }
  Value value(LoggedEntity const& entity) const { return get_(entity); }

  /// Inlined into each hook, which fixes the attribute's id, accessor and sequel.
  [[gnu::always_inline]] void changed(Adapter& adapter, void const* /*key*/) const override {
    if (WriteGate::settleInbound(adapter)) return;
    WriteGate gate(adapter, *this);
    if (!gate.isOpen() || !gate.admitValue()) return;
    LoggedEntity const& entity = *adapter.kivNotifierEntity();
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
    if (sequel_) sequel_(adapter);
  }

  void oweReferencesTo(Adapter& adapter, Entity const& target, bool othersAsCopies) const override {
    if constexpr (isReference) {
      if (peek_(*adapter.kivNotifierEntity()).get() != &target) return;
      WriteGate gate(adapter, *this, WriteGate::Scope::pass);
      if (adapter.authorship().isOurs(id)) {
        gate.owe();
      } else if (othersAsCopies) {
        gate.asCopy().owe();
      }
    }
  }

  void oweOwnWrites(Adapter& adapter) const override {
    if (adapter.authorship().isOurs(id)) WriteGate(adapter, *this, WriteGate::Scope::pass).owe();
  }

  void retarget(Adapter& adapter, Entity const& from, Ptr<Entity> const& to) const override {
    if constexpr (isReference) {
      LoggedEntity& entity = *adapter.kivNotifierEntity();
      if (peek_(entity).get() != &from) return;
      ReceivedChange const received(adapter);
      set_(entity, dynamicPtrCast<typename Value::Element>(to));
    }
  }

  void decode(Adapter& adapter, Message const& message) const override {
    decodeWith(adapter, message, peek_, set_);
  }

 protected:
  /// `decode`, with `peek` and `set` in place of the codec's own. Given as constants, they are
  /// inlined: a codec of one attribute applies a plain change with no call through a pointer.
  template <class Peek, class Set>
  [[gnu::always_inline]] void decodeWith(Adapter& adapter, Message const& message, Peek peek,
                                         Set set) const {
    Value value = read(adapter, message.in);
    message.in.expectRemaining(0);
    // The answer goes through the adapter's hook, which a derived adapter may override.
    if (!message.applies) return adapter.doNotification(id, nullptr);

    LoggedEntity& entity = *adapter.kivNotifierEntity();
    Authorship& authorship = adapter.authorship();
    bool const isCopy = authorship.isCopy(id);
    // A change that names a child which a change from another link has put another in the place
    // of was meant for the child by that name. The peer learns, as a copy, what it names here.
    bool const isHandedOn = !isCopy && takeSuccessor(adapter, value);
    // What equals the present value changes nothing, not even what the mutator would derive.
    bool const isPresent = peek(entity) == value;
    if (authorship.isPlainChange(id)) {
      authorship.changeReceived(id);
      if (!isPresent) set(entity, value);
    } else {
      weigh(adapter, entity, value, isPresent);
    }
    if (isHandedOn) WriteGate(adapter, *this, WriteGate::Scope::pass).asCopy().owe();
  }

 private:
  /// Applies a copy, or a value that this end must confirm, unless it is older than our own.
  void weigh(Adapter& adapter, LoggedEntity& entity, Value const& value, bool isPresent) const {
    bool const isCopy = adapter.authorship().isCopy(id);
    CopyScope const relaying(isCopy);
    // Our value may name a child that the peer has since put another in the place of, which the
    // copy names: we meant the child by that name, and the copy brings it.
    bool const isStaleCopy = (adapter.authorship().isContested(id) ||
                              (isCopy && (namesRetired(adapter, value) ||
                                          remakesOrphan(adapter, peek_(entity), value)))) &&
                             !isPresent &&
                             !(isCopy && namesSuccessor(adapter, peek_(entity), value,
                                                        !adapter.authorship().isOurs(id)));
    bool const mustAnswer = isStaleCopy || adapter.authorship().isDisturbed(id);
    // A value that this end only passed on is answered as the copy that it is.
    bool const answersAsCopy = isStaleCopy && !adapter.authorship().isOurs(id);
    adapter.authorship().valueReceived(id);
    if (mustAnswer) {
      WriteGate gate(adapter, *this, WriteGate::Scope::pass);
      // An entity made anew from the peer's answer sends back, as a copy, what it claimed before.
      if (answersAsCopy || adapter.authorship().takeEcho(id)) gate.asCopy();
      gate.owe();
    }
    if (!isStaleCopy && !isPresent) set_(entity, value);
  }

  /// Puts in `value`, if it names a retired child, the child that took its place. True if so.
  static bool takeSuccessor(Adapter& adapter, Value& value) {
    if constexpr (isReference) {
      Demuxer const* const demuxer = adapter.streamDemuxer();
      auto successor =
          demuxer ? dynamicPtrCast<typename Value::Element>(demuxer->successorOf(value.get()))
                  : nullptr;
      if (!successor) return false;
      value = std::move(successor);
      return true;
    } else {
      return false;
    }
  }

  /// Whether `value` is a child by the name of `ours`, which the peer has taken out. Or, if this
  /// end only passed `ours` on, whether `value` is the peer's entity of the type and name of
  /// `ours`, a child that this end announced on the link and has since taken out: the peer may have
  /// refused that child, as its own stood in that place, and can never take what names it.
  static bool namesSuccessor(Adapter& adapter, Value const& ours, Value const& value,
                             bool onlyPassedOn) {
    if constexpr (isReference) {
      auto const* const own = dynamic_cast<LoggedEntity const*>(ours.get());
      auto const held = own ? own->kivNboAttrLogSa(adapter.nboAttrLogOut()) : nullptr;
      if (!held || !value || !(value->name() == own->name())) return false;
      if (held->linkIdentity().wasRemovedByPeer()) return true;
      auto const* const named = dynamic_cast<LoggedEntity const*>(value.get());
      auto const theirs = named ? named->kivNboAttrLogSa(adapter.nboAttrLogOut()) : nullptr;
      LinkIdentity const& mine = held->linkIdentity();
      return onlyPassedOn && mine.role() == LinkIdentity::Role::child && !mine.hasPeersId() &&
             !own->parent() && theirs && theirs->linkIdentity().hasPeersId() &&
             named->fwkType() == own->fwkType();
    } else {
      return false;
    }
  }

  /// Whether `value` is the peer's orphan that this end made anew in the place of `ours`.
  static bool remakesOrphan(Adapter& adapter, Value const& ours, Value const& value) {
    if constexpr (isReference) {
      Demuxer* const demuxer = adapter.streamDemuxer();
      return demuxer && demuxer->remakesOrphan(ours.get(), value.get());
    } else {
      return false;
    }
  }

  static bool namesRetired(Adapter& adapter, Value const& value) {
    if constexpr (isReference) {
      Demuxer const* const demuxer = adapter.streamDemuxer();
      return demuxer && demuxer->hasRetired(value.get());
    } else {
      return false;
    }
  }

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
  Sequel sequel_;
};

}  // namespace Kiv::NboAttrLog
