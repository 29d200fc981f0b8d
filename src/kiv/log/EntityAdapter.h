// The stream adapter of an entity. It works from the type's table of codecs, so one class serves
// every type; a type's own `KivNboAttrLogSa` only supplies that table and a reactor.
//
// EntityAdapter.cpp has its life cycle, AdapterSending.cpp its sending and AdapterReceiving.cpp
// its receiving.
#pragma once

#include <kiv/containers/IntrusiveList.h>
#include <kiv/containers/Scoped.h>
#include <kiv/log/AdapterFlags.h>
#include <kiv/log/StreamAdapter.h>
#include <kiv/object/EntityReactor.h>

#include <array>
#include <cstddef>
#include <map>
#include <tuple>
#include <utility>

namespace Kiv {

namespace NboAttrLog {
class AdapterTie;
class AttrCodec;
struct Message;
}  // namespace NboAttrLog

/// Hears of changes through a reactor that it owns, since it cannot itself stand in the entity's
/// list. Unless it is weak it keeps its entity alive; a weak one that is switched off watches the
/// entity's presence instead.
class Entity::KivNboAttrLogSa : public StreamAdapter {
 public:
  /// Sets or clears `handlingScheduledFlowOut` for one scope, and then gives it back what it had.
  class HandlingScheduledFlowOutAnchor
      : Scoped<NboAttrLog::AdapterFlagOf<handlingScheduledFlowOut>> {
   public:
    HandlingScheduledFlowOutAnchor(KivNboAttrLogSa& adapter, bool handling)
        : Scoped(std::in_place, handling, &adapter) {}
  };

  /// Changes that are made while it is off are made good by sending the entity again. Switched off,
  /// the adapter is not told of its entity's death, and a weak one does not keep the entity alive.
  void hasNotificationActiveIs(bool active) override;
  /// If the entity was destroyed while the adapter was switched off, forgets it without touching
  /// it, and leaves the output as on its death. Whatever touches the reactor's entity goes after.
  bool letGoOfDeadEntity();
  ~KivNboAttrLogSa() override;
  void notifierIs(Ptr<PtrInterface const> const& notifier) override;
  /// A change could not be sent, so the link is closed.
  void onNotificationException() override;
  void onNotificationException(AttributeId id) override;
  /// Releases the id and lets go of the entity.
  void onZeroReferences() override;

  AttributeId handleAttrFlowOut(AttributeId id) override;
  /// Drops the bookmark and the pending text of the collection that `flowOut` is at.
  virtual void freeResyncState(Ptr<NboAttrLog::FlowOut> const& flowOut);
  /// Runs the pass of each owned collection once, in ascending id, whatever the passes before it
  /// did. With a flow-out, a pass that is not its turn leaves its end marker to that turn.
  virtual void kivInstantiateSerialize();
  void doSerializeOrphan() override;
  void handleAttrDeserialization(AttributeId id, DeserializationOptions options,
                                 unsigned payloadBytes, Ptr<NboAttrLog::In> const& in) override;
  void handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned count) override;
  Ptr<NboAttrLog::FlowOut> flowOutIs(AttributeId startId) override;
  void doNotification(AttributeId id, void const* key) override;
  void dropChild(Entity const& child) override;
  void oweReferencesTo(Entity const& target) override;
  void oweChildAgain(Entity const& child) override;
  void oweAgain(AttributeId id, NboAttrLog::MemberKey const* key) override;
  void noteNews(NboAttrLog::SlotNotes& notes, NboAttrLog::AttributeMask attributes) const override;
  void retargetReferences(Entity const& from, Ptr<Entity> const& to) override;
  void syncModeIs(SyncMode mode) override;
  /// Switches the adapter off and marks it for deletion, or takes the mark away.
  virtual void kivDoZombieReactors(bool zombie);
  /// The adapters of the entity's children leave the old output too.
  void doRemountSelf(Ptr<NboAttrLog::Out> const& out) override;

  /// Raises if the entity is read-only for the peer.
  void refuseUnlessPeerMayWrite(AttributeId id);

  /// Gives `child`, a member of the owned collection `id`, an adapter on this one's output and
  /// announces it, whatever the room. Null if there is no output.
  Ptr<KivNboAttrLogSa> attachChild(AttributeId id, Kiv_BitSet flags,
                                   ValidPtr<LoggedEntity> const& child, unsigned baseArg,
                                   PtrInterface* msgChannelEntry);
  /// Takes the adapter of `child` off `out`, and returns it. Null if there is none.
  static Ptr<KivNboAttrLogSa> detachChild(LoggedEntity const* child,
                                          Ptr<NboAttrLog::Out> const& out);

  /// Write and read what the entity's constructor takes after the name.
  virtual void serializeArguments(Ptr<NboAttrLog::Out> const& /*out*/) {}
  static std::tuple<> deserializeArguments(NboAttrLog::In& /*in*/, StreamAdapter const* /*owner*/) {
    return {};
  }
  /// An announcement of a child that this end has already restates its arguments: they are copies.
  /// Replaces each that this end's adapter on `out` keeps as its own by the present value, as it
  /// does each that the lineage that the link of `demuxer` resumes owes again.
  static void keepOwnArguments(std::tuple<>& /*arguments*/, LoggedEntity const& /*present*/,
                               Ptr<NboAttrLog::Out> const& /*out*/,
                               NboAttrLog::Demuxer const* /*demuxer*/) {}

  NboAttrLog::LogSchema const& schema() const { return schema_; }
  /// The members of collection `id` that were present when the pass that this link receives began,
  /// and that it has not brought yet: those that its end removes. Each link keeps its own, since
  /// the passes of two links may be under way at once.
  void passMarkIs(AttributeId id, NboAttrLog::MemberKey key, PtrInterface const* member) {
    if (member) {
      passMarks_.insert_or_assign({id, std::move(key)}, member);
    } else {
      passMarks_.erase({id, std::move(key)});
    }
  }
  /// Whether `member` is still marked under `key`. A member that took the place of the marked one
  /// is not.
  bool passMark(AttributeId id, NboAttrLog::MemberKey key, PtrInterface const& member) const {
    auto const entry = passMarks_.find({id, std::move(key)});
    return entry != passMarks_.end() && entry->second == &member;
  }
  /// Drops every mark of collection `id`.
  void passMarksDel(AttributeId id) {
    auto const first = passMarks_.lower_bound({id, NboAttrLog::MemberKey{}});
    auto last = first;
    while (last != passMarks_.end() && last->first.first == id) ++last;
    passMarks_.erase(first, last);
  }

  /// Calls the hook of attribute `id` among `hooks`, one for each of the type's attributes by
  /// ascending id, in `self`, the adapter of their class. A collection's hook needs a key.
  template <class Self>
  using Hook = void (*)(Self& self, void const* key);
  template <class Self, std::size_t count>
  static void callHook(Self& self, std::array<Hook<Self>, count> const& hooks, AttributeId id,
                       void const* key) {
    auto const index = static_cast<std::size_t>(static_cast<unsigned>(id) - firstOwnAttrId);
    if (index >= count) return self.KivNboAttrLogSa::doNotification(id, key);
    if (key || !self.schema().attributes[index]->isCollection()) hooks[index](self, key);
  }

  /// What every hook does: sends the attribute of `codec`, or its member with `key`. The codec's
  /// class is known here, so the call takes no detour through its virtual table. Inlined, so that
  /// each hook has its codec's constants fixed in its code.
  template <class Codec>
  [[gnu::always_inline]] void send(Codec const& codec, void const* key) {
    if (loggedEntity()) codec.Codec::changed(*this, key);
  }
  EntityReactor* kivNboAttrLogSaAdapter() const { return reactor_.get(); }
  /// Its place in the list of its entity's adapters, which only that list changes.
  ListLink<KivNboAttrLogSa>& listLink() { return entityLink_; }
  /// The next adapter of the same entity; see `LoggedEntity::streamAdapters`.
  KivNboAttrLogSa* nextOfEntity() const { return entityLink_.next(); }

 protected:
  KivNboAttrLogSa(Kiv_BitSet flags, NboAttrLog::LogSchema const& schema, Ptr<NboAttrLog::Out> out,
                  PtrInterface* msgChannelEntry);

  /// The last step of a derived constructor.
  template <class Reactor>
  void attach(Ptr<Reactor> const& reactor) {
    attach(reactor, *reactor);
  }

  // What a type's own adapter offers under the name of each collection; see `AttrCodec`.
  bool serializeSing(AttributeId id, void const* key, Ptr<PtrInterface> const& member);
  bool serializeColl(AttributeId id);

  /// Decodes the framework's own records for an entity, and skips any other.
  virtual void doBaseKivNboAttrLogSaMsg(AttributeId id, DeserializationOptions options,
                                        unsigned payloadBytes, Ptr<NboAttrLog::In> const& in);

 private:
  void attach(Ptr<EntityReactor> reactor, NboAttrLog::AdapterTie& tie);
  /// `handleAttrDeserialization` for a record in another input: read, dropped and answered.
  void answerRecord(AttributeId id, DeserializationOptions options, unsigned payloadBytes,
                    Ptr<NboAttrLog::In> const& in);
  /// `handleAttrDeserialization` for a record in `source`, the input of the adapter's output, once
  /// the frame has found that it applies. `demuxer` is the input's. Inline in both calls, so that
  /// a link's record, whose demultiplexer is known, asks no more whether it has one.
  [[gnu::always_inline]] inline void applyRecord(AttributeId id, DeserializationOptions options,
                                                 unsigned payloadBytes, NboAttrLog::In& source,
                                                 NboAttrLog::Demuxer* demuxer);
  /// Has `attribute` decode the record. A reference to what this end has released drops it.
  /// Inline, so that a record goes from the adapter straight to its decoder; it is defined where
  /// records are received.
  [[gnu::always_inline]] inline void decodeRecord(NboAttrLog::AttrCodec const& attribute,
                                                  NboAttrLog::Message const& message);
  /// Hands the record to its attribute's decoder, or to the entity's own records.
  void dispatch(AttributeId id, NboAttrLog::Message& message, DeserializationOptions options,
                unsigned payloadBytes, Ptr<NboAttrLog::In> const& in);
  void transactEveryCollection();
  AttributeId walk(NboAttrLog::FlowOut& flowOut, AttributeId from);
  void handleMarker(NboAttrLog::In& source);
  void handleSyncModeMessage(NboAttrLog::In& in);
  /// Leaves the list of the entity that lists it, if any, and enters that of `entity`, if any.
  void listedByIs(LoggedEntity* entity);

  NboAttrLog::LogSchema const& schema_;
  Ptr<EntityReactor> reactor_;
  /// The collections whose transaction a received sync mode has begun, and no end has ended.
  NboAttrLog::AttributeMask syncModePasses_ = 0;
  /// See `passMarkIs`.
  std::map<std::pair<AttributeId, NboAttrLog::MemberKey>, PtrInterface const*> passMarks_;
  /// The other face of `reactor_`.
  NboAttrLog::AdapterTie* tie_ = nullptr;
  /// In the list of its entity while that lives.
  ListLink<KivNboAttrLogSa> entityLink_;
};

/// The first stream adapter among the reactors of `entity` that `matches`, or null.
template <class Predicate>
Ptr<Entity::KivNboAttrLogSa> findAdapter(ObservedEntity const& entity, Predicate const& matches) {
  for (ObservedEntity::NotifieeList::LrIterator it(entity.notifieeList()); it.current();
       it.advance()) {
    auto* const principal = const_cast<PtrInterface::NotifieeConst*>(it.current()->kivRawReactor());
    if (!principal || !principal->isStreamAdapter()) continue;
    auto* const adapter = dynamic_cast<Entity::KivNboAttrLogSa*>(principal);
    if (adapter && matches(*adapter)) return adapter;
  }
  return nullptr;
}

}  // namespace Kiv
