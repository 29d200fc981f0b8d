// Decides what becomes of one change: dropped, written now, or left to the flow-out. The writers
// of every kind of attribute go through it.
#pragma once

#include <kiv/log/AttrCodec.h>
#include <kiv/log/Demuxer.h>

namespace Kiv::NboAttrLog {

/// Runs `write`, which writes a record that names other entities, until the record is complete.
/// `id` is the attribute that holds them, or 0.
template <class Write>
void writeNamingEntities(Adapter& adapter, AttributeId id, Write const& write) {
  for (;;) {
    try {
      Expect const guard(Exception::attrLogWriteException);
      Demuxer::Referring const referring(adapter, id);
      write();
      return;
    } catch (AttrLogRecordException const&) {
      // An orphan's announcement had to go first, and now has.
    }
  }
}

class WriteGate {
 public:
  enum class Verdict {
    /// The adapter is taken up with something else, and must be asked again.
    busy,
    /// The adapter writes nothing in its present state.
    silent,
    /// The change is the received one that is being applied.
    inbound,
    open,
  };

  /// A pass leaves `reactorActive` alone; a single change uses it up.
  enum class Scope { change, pass };

  /// Does what the gate of a single change of one value does for the received change itself, as
  /// the hook of the adapter that applies it hears of it: uses up `reactorActive`, and sends
  /// nothing. That takes a few flag tests, and no gate. False for any other change, and while the
  /// adapter is busy changing its sync mode: those need a gate. `walkDepth` is that of the walk
  /// whose hook settles the change.
  [[gnu::always_inline]] static bool settleInbound(
      Adapter& adapter, unsigned walkDepth = ObservedEntity::walkDepth()) {
    if (!adapter.has(Adapter::reactorActive) || adapter.has(Adapter::syncModeChanging))
      return false;
    Demuxer const* const demuxer = adapter.streamDemuxer();
    if (demuxer && demuxer->hostIsReacting(walkDepth)) return false;
    adapter.set(Adapter::reactorActive, false);
    return true;
  }

  /// Raises the read-only error if the adapter may not write `attribute`. Inlined, so that a hook
  /// decides with flag tests.
  [[gnu::always_inline]] WriteGate(Adapter& adapter, AttrCodec const& attribute,
                                   Scope scope = Scope::change)
      : adapter_(adapter), id_(attribute.id) {
    // A host's change, where the adapter is neither busy, marked, muted nor read-only, takes one
    // test of the flags.
    constexpr std::uint32_t plain = Adapter::reactorActive | Adapter::syncModeChanging |
                                    Adapter::resyncMark | Adapter::streamMuted | Adapter::notifyOn |
                                    Adapter::readOnly;
    if (adapter.hasOnly(plain, Adapter::notifyOn)) [[likely]] {
      verdict_ = judgePlain();
      usesUpReactorActive_ = false;
    } else {
      Demuxer const* const demuxer = adapter.streamDemuxer();
      bool const isInbound = adapter.has(Adapter::reactorActive) && !hostIsReacting(demuxer);
      verdict_ = judge(isInbound);
      usesUpReactorActive_ = isInbound && scope == Scope::change && verdict_ != Verdict::busy;
    }
    // Where the peer arbitrates, what this gate lets out is noted until the peer acknowledges it.
    notesWrites_ = verdict_ == Verdict::open && NboAttrLog::notesWrites(adapter);
    if (notesWrites_) [[unlikely]] {
      // A collection's pass notes each member in that member's own gate.
      notesWrites_ = scope == Scope::change || !attribute.isCollection();
      numberAtOpen_ = out()->recordNumber();
      attribute_ = &attribute;
    }
    // A dormant adapter notes every change for the next link, but what that link brings, and but
    // on a link that let this end only read: it has nothing of its own to send again.
    if (verdict_ == Verdict::silent && adapter.has(Adapter::dormant) && scope == Scope::change)
        [[unlikely]] {
      notesWrites_ =
          !Demuxer::isResumingFrom(adapter.lineageToken()) && !adapter.has(Adapter::readOnly);
      attribute_ = &attribute;
    }
  }
  /// For a change of the member with `key`.
  template <class Key>
  WriteGate(Adapter& adapter, AttrCodec const& attribute, Key const& key)
      : WriteGate(adapter, attribute) {
    if (notesWrites_) {
      key_ = &key;
      keyForm_ = [](void const* held) {
        return MemberKey(KeptKey<Key>(*static_cast<Key const*>(held)));
      };
    }
  }
  WriteGate(WriteGate const&) = delete;
  WriteGate& operator=(WriteGate const&) = delete;
  /// Inlined, or the gate's cleanup on an exception calls it, and the gate must live in memory.
  [[gnu::always_inline]] ~WriteGate() {
    if (usesUpReactorActive_) adapter_.set(Adapter::reactorActive, false);
    if (notesWrites_) [[unlikely]]
      noteWrites(adapter_, *attribute_, numberAtOpen_, key_, keyForm_);
  }

  Verdict verdict() const { return verdict_; }
  bool isOpen() const { return verdict_ == Verdict::open; }
  /// For a gate that is not open: whether the change needs no further attempt.
  bool isSettled() const { return verdict_ != Verdict::busy; }

  // What follows is for an open gate.

  Ptr<Out> const& out() const { return adapter_.nboAttrLogOut(); }
  MsgHeader header() const { return {adapter_.entityId(), id_}; }
  MsgHeader removalHeader() const { return {adapter_.entityId(), -id_}; }

  /// Whether to write the attribute's value now. If not, it is marked as owed.
  bool admitValue() {
    if (!admit(true)) {
      owe();
      return false;
    }
    if (adapter_.flowOut()) adapter_.flowOut()->kivDirtyBitSet0().set(id_, false);
    return true;
  }

  /// The same for one member of a collection. `mayBeHeld` is the flag for the key's mark.
  template <class Key>
  bool admitKey(Key const& key, bool mayBeHeld = true) {
    bool const now = admit(false);
    if (!now) {
      owe(key, mayBeHeld);
      return false;
    }
    if (adapter_.flowOut()) adapter_.flowOut()->dirtyKeys<Key>(id_).kivIsDirtyDel(key);
    return true;
  }

  /// Writes an admitted record that names other entities. If one has no id yet the result is
  /// false, and the value, or the member with `key`, is owed again.
  template <class Write, class... Key>
  bool writeNaming(Write const& write, Key const&... key) {
    try {
      writeNamingEntities(adapter_, id_, write);
      return true;
    } catch (EntityIdUnavailableException const&) {
      if (FlowOut* const flowOut = owe(key...)) flowOut->set(FlowOut::entityIdUnavailable, true);
      return false;
    }
  }

  /// Marks the value, or the member with `key`, as owed. Returns the flow-out, which is made if
  /// there is none; null if the link is gone. The mark of a key says with `mayBeHeld` whether the
  /// peer may hold a member under it (see `CollectionCodec::peerMayHold`).
  /// What is owed, other than the received change itself and what a turn that restates the entity
  /// could not fit, is a write of ours that has not gone out yet, and is noted as one.
  FlowOut* owe() {
    FlowOut* const flowOut = oweValue(adapter_, id_);
    if (flowOut && verdict_ != Verdict::inbound) noteOwed(adapter_, *flowOut, id_);
    return flowOut;
  }
  /// Marks the value, or the member with `key`, as owed again after the peer released an id that
  /// it names, and dropped our record of it (see `isOursToSendAgain`). Where the record was a
  /// write of ours that the peer never applied, it is owed as a write, and noted as owed: the
  /// peer's acknowledgement that covers the dropped record covers no owed note, and a link that
  /// falls before the write goes out leaves it for the next; the dropped record's note alone, once
  /// acknowledged, would be forgotten. It was one where the peer arbitrates, since it was held off
  /// here; and where we arbitrate but note what we write for a later link, where its note is still
  /// unacknowledged. Otherwise the record restated what the peer had, and what the slot's note
  /// says, if it has one, stands.
  void oweAfterRelease() {
    if (droppedAWrite(nullptr)) {
      owe();
    } else {
      oweValue(adapter_, id_);
    }
  }
  template <class Key>
  void oweAfterRelease(Key const& key) {
    KeptKey<Key> const& kept = key;
    MemberKey const member(kept);
    if (droppedAWrite(&member)) {
      owe(key);
    } else if (FlowOut* const flowOut = deferral(adapter_, id_)) {
      flowOut->dirtyKeys<Key>(id_).kivIsDirtyIs(key, true);
    }
  }
  template <class Key>
  FlowOut* owe(Key const& key, bool mayBeHeld = true) {
    FlowOut* const flowOut = deferral(adapter_, id_);
    if (!flowOut) return nullptr;
    flowOut->dirtyKeys<Key>(id_).kivIsDirtyIs(key, mayBeHeld);
    bool const isNews = adapter_.linkIdentity().sendsNews() &&
                        isMemberNews(adapter_, id_, MemberKey(KeptKey<Key>(key)));
    if (verdict_ != Verdict::inbound && !restates(adapter_, neverInitial, isNews)) {
      flowOut->set(FlowOut::owesChange, true);
      if (NboAttrLog::notesWrites(adapter_)) {
        adapter_.slotNotesIs().note(id_, MemberKey(KeptKey<Key>(key)), SlotNotes::changedMeanwhile,
                                    0);
      }
    }
    return flowOut;
  }

 private:
  // A change runs what is defined here, in the hook that makes it. What is out of line is for the
  // rarer states, and is told what it needs rather than given the gate, which can then stay in
  // registers.

  /// A host's reactor can run before the received change reaches this adapter's hook, or while a
  /// received change that never reaches it is applied, as a member's presence that the member
  /// held already, which recomputes the group. What that reactor changes is its own doing, and
  /// must neither be swallowed nor use up `reactorActive`: nothing else would ever send it.
  static bool hostIsReacting(Demuxer const* demuxer) {
    return demuxer && demuxer->hostIsReacting();
  }

  /// `judge` for a host's change where the flags are plain.
  Verdict judgePlain() const {
    if (adapter_.handlingFlowInFor(id_)) return Verdict::busy;
    Out const* const output = out().get();
    if (!output || !output->isOpen() || !adapter_.loggedEntity() || !adapter_.peerKnowsId()) {
      return Verdict::silent;
    }
    return Verdict::open;
  }

  Verdict judge(bool isInbound) const {
    if (adapter_.has(Adapter::syncModeChanging)) return Verdict::busy;
    // Unless it is the received change itself, the adapter is busy with the record that caused it.
    if (!isInbound && adapter_.handlingFlowInFor(id_)) return Verdict::busy;
    Out const* const output = out().get();
    if (!output || !output->isOpen() || !adapter_.loggedEntity()) return Verdict::silent;
    if (isInbound) return Verdict::inbound;
    // A mark says that the peer is sending the collection that holds the child whole, and that
    // what the pass does not bring goes. Where the peer alone writes, what the pass brings is all
    // there is. But an adapter of a mirror, or of a root that both ends write (`sharedWriting`),
    // judges a host's change of a marked child as any other: where it may write, the peer never
    // sends the change back, the pass spares what we wrote and did not see acknowledged, and the
    // child may live on after the sweep while a host holds it; where it may only read, the change
    // is refused, as every other is.
    bool const isMarked =
        adapter_.has(Adapter::resyncMark) && !adapter_.has(Adapter::sharedWriting);
    if (isMarked || adapter_.has(Adapter::streamMuted) || !adapter_.has(Adapter::notifyOn) ||
        !adapter_.peerKnowsId()) {
      return Verdict::silent;
    }
    if (adapter_.has(Adapter::readOnly)) refuseUnlessWritable(adapter_, id_);
    return Verdict::open;
  }
  /// Raises the read-only error unless the adapter converts to writable.
  static void refuseUnlessWritable(Adapter& adapter, AttributeId id);

  bool admit(bool tellOfRoom) {
    bool const room = out()->hasSufficientBuffer();
    constexpr std::uint32_t writing =
        Adapter::directWrite | Adapter::handlingScheduledFlowOut | Adapter::alwaysFlowOut;
    if (adapter_.hasOnly(writing, Adapter::directWrite)) [[likely]]
      return room;
    if (adapter_.has(Adapter::directWrite)) {
      return adapter_.has(Adapter::handlingScheduledFlowOut) ||
             (room && !adapter_.has(Adapter::alwaysFlowOut));
    }
    return admitBesideFlowOut(adapter_, id_, tellOfRoom, room);
  }
  /// `admit` for an adapter that has a flow-out.
  static bool admitBesideFlowOut(Adapter const& adapter, AttributeId id, bool tellOfRoom,
                                 bool room);
  /// For `oweAfterRelease`: whether the dropped record of the value, or of the member `key`, was a
  /// write of ours.
  bool droppedAWrite(MemberKey const* key) const {
    if (adapter_.hasUnifiedEntityId()) return true;
    SlotNotes const* const notes = adapter_.slotNotes();
    if (!notes || !NboAttrLog::notesWrites(adapter_)) return false;
    std::uint64_t const acknowledged = out()->arbiter().acknowledged();
    return key ? notes->isPending(id_, *key, acknowledged) : notes->isPending(id_, acknowledged);
  }
  /// `owe()`, for the gate's `adapter` and `id`.
  static FlowOut* oweValue(Adapter& adapter, AttributeId id);
  static void noteOwed(Adapter& adapter, FlowOut& flowOut, AttributeId id);
  static FlowOut* deferral(Adapter& adapter, AttributeId id);

  /// Notes the slot if the gate let a record out. A record that names an orphan follows the
  /// orphan's announcement, so the number is that of the last record, which is the slot's own.
  /// Told what it needs, so that the gate need not live in memory.
  /// A note that cannot be kept closes the link.
  static void noteWrites(Adapter& adapter, AttrCodec const& attribute, std::uint64_t numberAtOpen,
                         void const* key, MemberKey (*keyForm)(void const*)) noexcept;

  Adapter& adapter_;
  AttributeId id_;
  Verdict verdict_;
  bool usesUpReactorActive_;
  bool notesWrites_;
  /// These four are read only where `notesWrites_` is set.
  std::uint64_t numberAtOpen_ = 0;
  AttrCodec const* attribute_ = nullptr;
  /// The member's key, for a gate of one member that notes its writes, which outlives the gate, and
  /// how to keep it. Both are plain pointers, so that the gate stays in registers.
  void const* key_ = nullptr;
  MemberKey (*keyForm_)(void const* key) = nullptr;
};

}  // namespace Kiv::NboAttrLog
