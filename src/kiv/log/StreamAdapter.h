// The tie between one entity and one link, as far as the link deals with it: the entity's id, the
// output, and the flow-out. EntityAdapter.h adds what depends on the entity's attributes.
#pragma once

#include <kiv/containers/HashMap.h>
#include <kiv/log/FlowOut.h>
#include <kiv/log/LinkIdentity.h>
#include <kiv/log/LoggedEntity.h>
#include <kiv/log/MsgChannel.h>
#include <kiv/log/Out.h>
#include <kiv/object/Reactor.h>

#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace Kiv {

/// Its link holds it from the moment it has an id. It writes nothing until the peer knows that id.
class StreamAdapter : public PtrInterface::NotifieeConst {
 public:
  enum Flag : std::uint32_t {
    /// A change of the entity is an error.
    readOnly = 0x4,
    /// A change from the peer is an error.
    readOnlyProxy = 0x8,
    /// A received change is being applied. The hook that it causes clears this, and writes nothing.
    reactorActive = 0x10,
    /// The owner's collection is being sent again, and this child has not come up yet.
    resyncMark = 0x20,
    /// The adapter does not keep its entity alive. Only the constructor reads this.
    weakNotifier = 0x40,
    streamMuted = 0x100,
    /// The link has fallen, and the adapter notes what changes for the next one; see `Lineage`.
    dormant = 0x200,
    syncModeChanging = 0x2000,
    /// Both ends may write the entity; see `Arbiter`.
    sharedWriting = 0x4000,
    /// Set exactly while there is no flow-out.
    directWrite = 0x100000,
    /// The adapter is having its flow-out turn.
    handlingScheduledFlowOut = 0x400000,
    /// A child that has an adapter already is not announced again.
    noReannounce = 0x2000000,
    /// Set in every new adapter. Clear, the change hooks write nothing.
    notifyOn = Kiv_BitSet::notifyOn,
    /// Every change waits for a flow-out turn.
    alwaysFlowOut = 0x8000000,
  };

  enum SyncMode : std::uint32_t { syncModeNone = 0, syncModeInSync = 1, syncModeResync = 2 };
  /// Raises a `RangeException` for a number that names no mode.
  static SyncMode SyncModeInstance(unsigned number);

  enum AttrTransactionType : std::uint32_t {
    attrTransactionBegin = 0,
    attrTransactionAbort = 1,
    attrTransactionEnd = 2,
  };

  /// No option is defined; decoders pass the word on.
  enum class DeserializationOptions : std::uint32_t { none = 0 };

  using Role = NboAttrLog::LinkIdentity::Role;

  /// The `baseArg` of every adapter that a link or an owner creates.
  static constexpr unsigned defaultBaseArg = 1;

  bool isStreamAdapter() const override { return true; }

  /// Sends what is owed from attribute `id` on, while the output has room. Returns the id at which
  /// to go on, or 0 at the end. Smaller ids than a type's own owe nothing.
  virtual AttributeId handleAttrFlowOut(AttributeId id) = 0;
  /// The entity, uncounted; null once it has died. Each type's adapter gives it as its own type.
  /// The hot paths read `loggedEntity()`, which needs no call through the table: what an adapter
  /// mirrors is settled when it is made.
  virtual Entity const* kivNotifierEntity() const { return loggedEntity(); }
  virtual Entity* kivNotifierEntity() { return loggedEntity(); }
  /// Writes the entity's orphan record, and owes the entity whole.
  virtual void doSerializeOrphan() = 0;
  /// Applies the record at the read position of the link's input. Given another input `in`, it
  /// reads the record from there, drops it, and sends the entity's own value in answer. The caller
  /// holds the adapter for the call, as the link does while it delivers a record.
  virtual void handleAttrDeserialization(AttributeId id, DeserializationOptions options,
                                         unsigned payloadBytes, Ptr<NboAttrLog::In> const& in) = 0;
  virtual void handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned count);
  virtual Ptr<NboAttrLog::FlowOut> flowOutIs(AttributeId startId) = 0;
  /// Acts as on a change of attribute `id`. For a collection `key` points to the member's key.
  virtual void doNotification(AttributeId id, void const* key) = 0;
  /// Owes attribute `id` again, or for a collection the member with `*key`, or with no key each
  /// member that it has.
  virtual void oweAgain(AttributeId id, NboAttrLog::MemberKey const* key) = 0;
  /// Removes `child` from the entity, if it is still there, as a received change.
  virtual void dropChild(Entity const& child) = 0;
  /// The peer has released the id of `target`, which lives on here, or is to have it again: what
  /// names it here is owed again.
  virtual void oweReferencesTo(Entity const& target) = 0;
  /// Owes the announcement of `child` again, under its id, and what names it: the peer did not
  /// take it.
  virtual void oweChildAgain(Entity const& /*child*/) {}
  /// Notes in `notes`, as a change that is owed, each slot of the attributes in `attributes` that
  /// the first send whole of an entity that is news to the peer brings: what differs from a new
  /// entity of the type, and each member.
  virtual void noteNews(NboAttrLog::SlotNotes& /*notes*/,
                        NboAttrLog::AttributeMask /*attributes*/) const {}
  /// Whether attribute `id` is still to go in the first send whole of an entity that is news to
  /// the peer, and so carries a change that the host made before the entity came onto the link.
  bool isNews(AttributeId id) const {
    return (newsUnsent_ & NboAttrLog::attributeBit(id)) != 0 && identity_.sendsNews();
  }
  /// `isNews`, for attribute `id` that has just gone out, which then carries no news that is still
  /// to go.
  bool takeNews(AttributeId id) {
    if (newsUnsent_ == 0) [[likely]]
      return false;
    bool const was = isNews(id);
    newsUnsent_ &= ~NboAttrLog::attributeBit(id);
    return was;
  }
  /// Attribute `id` has gone out, a value, or the pass of a collection, or the peer's record has
  /// set it: it carries no news that is still to go. A value that the peer wrote is the peer's.
  void newsSent(AttributeId id) {
    if (newsUnsent_ != 0) [[unlikely]]
      newsUnsent_ &= ~NboAttrLog::attributeBit(id);
  }
  /// The announcement that this end has just written of the entity, as its announcer, carries
  /// what its constructor took: where those are slots, it writes them.
  virtual void argumentsAnnounced() {}
  /// Whether the entity's constructor took `target`, and so names it in every announcement.
  virtual bool namesInArguments(Entity const& /*target*/) const { return false; }
  /// The peer names `to` by the id by which it named `from`: what refers to `from` follows.
  virtual void retargetReferences(Entity const& /*from*/, Ptr<Entity> const& /*to*/) {}
  virtual void syncModeIs(SyncMode mode) { syncMode_ = mode; }
  /// Gives up the id and whatever is owed, and moves to `out`, which may be null.
  virtual void doRemountSelf(Ptr<NboAttrLog::Out> const& out);

  /// Whether the change that a hook reports was caused by the record that is being applied, and not
  /// by a host's reactor. Defined beside the demultiplexer, whose state it reads.
  bool handlingFlowInFor(AttributeId id) const;
  /// Whether a change may be written now although there is a flow-out.
  virtual bool prepareImmediateTransmission(AttributeId id, bool bufferIsShort) const;
  /// Whether a flow-out turn may write more. Within a turn a no is final.
  virtual bool continueFlowOut() const;
  /// Exceptions to `readOnly` and `readOnlyProxy`, for a host that derives its own adapters.
  virtual bool convertedToWritable(bool /*force*/) { return false; }
  virtual bool readOnlyRemoteOk(AttributeId /*id*/) const { return false; }

  /// Null once the entity has died. Uncounted.
  LoggedEntity* loggedEntity() const {
    return static_cast<LoggedEntity*>(const_cast<PtrInterface*>(rawNotifier()));
  }
  Ptr<NboAttrLog::Out> const& nboAttrLogOut() const { return out_; }
  NboAttrLog::Demuxer* streamDemuxer() const { return out_ ? out_->demuxer() : nullptr; }
  Ptr<NboAttrLog::FlowOut> const& flowOut() const { return flowOut_; }
  /// What this end keeps of its writes that the peer, which announced the entity, has not yet
  /// acknowledged; null while there are none. See `Arbiter`.
  NboAttrLog::SlotNotes const* slotNotes() const { return notes_.get(); }
  /// A dormant adapter's notes have gone to the adapter that took its entity onto a new link, or
  /// no lineage keeps it any more. A write owed to the peer is owed on one link at a time: what
  /// changes from now on is that adapter's to send, and notes of it here would go again later,
  /// over what the peer has written since. It keeps no notes, and notes nothing more, whatever
  /// still holds it.
  void notesHandedOver() {
    notes_.reset();
    notesWentOver_ = true;
  }
  /// A new link has taken a dormant adapter's entity over before the count of the fallen link
  /// came. What the adapter noted of changes made while no link stood has gone to the adapter
  /// there, and so does what changes from now on: it keeps only its notes of records on the fallen
  /// link, which wait for that count, and notes nothing more.
  void changesMeanwhileHandedOver() {
    if (notes_) notes_->forgetMeanwhile();
    if (notes_ && notes_->size() == 0) notes_.reset();
    notesWentOver_ = true;
  }
  /// Whether the adapter notes nothing more (see `notesHandedOver`).
  bool notesWentOver() const { return notesWentOver_; }
  /// The upstream end has sent a dormant adapter's entity whole on the link whose own nonce is
  /// `nonce`.
  void sentWholeOn(std::uint64_t nonce) { sentWholeOn_ = nonce; }
  /// Stands in for this end's adapter of a child that left the link as this end gave way on a
  /// crossing, until the peer's announcement brings the child back: it is on no output, and notes
  /// what changes, as a dormant adapter does, after `notes`, what this end had written to the
  /// child there and the peer had not acknowledged.
  void standsInWith(NboAttrLog::SlotNotes const& notes) {
    leaveOutput();
    set(dormant, true);
    notes_ = std::make_unique<NboAttrLog::SlotNotes>(notes);
  }
  /// The same for an entity whose id the peer released while it held writes of ours that the peer
  /// dropped: the peer let go of its image, so a link that resumes this one takes the writes and
  /// still sends the entity as news (see `LinkIdentity::sendsNews`).
  void standsInForReleasedWith(NboAttrLog::SlotNotes const& notes) {
    standsInWith(notes);
    peerLetGoOfIt_ = true;
  }
  /// Whether the peer had let go of its image of the entity when this dormant adapter left its
  /// link.
  bool peerLetGoOfIt() const { return peerLetGoOfIt_; }
  /// The peer has let go of its image: it released the entity's id on that link, and either the
  /// release did not arrive before the link fell and a new link told us so, or it arrived, there
  /// or on a later link that stood for that one.
  void peerLetGoOfItIs() { peerLetGoOfIt_ = true; }
  NboAttrLog::SlotNotes& slotNotesIs() {
    if (!notes_) notes_ = std::make_unique<NboAttrLog::SlotNotes>();
    return *notes_;
  }
  /// The peer's acknowledgement when the earliest of the passes that this end receives of the
  /// entity's collections, and that are still open, began; while one is open, no note is
  /// forgotten. See `Arbiter::sparesFromPass`.
  std::optional<std::uint64_t> openPassAck() const { return openPassAck_; }
  void passBegins(AttributeId collection, std::uint64_t acknowledged) {
    if (passesOpen_ == 0) openPassAck_ = acknowledged;
    passesOpen_ |= NboAttrLog::attributeBit(collection);
  }
  void passEnds(AttributeId collection) {
    passesOpen_ &= ~NboAttrLog::attributeBit(collection);
    if (passesOpen_ == 0) openPassAck_.reset();
  }
  SyncMode syncMode() const { return syncMode_; }

  bool has(std::uint32_t flags) const { return flags_.has(flags); }
  /// Whether, of the flags in `mask`, those of `flags` are set and no other.
  bool hasOnly(std::uint32_t mask, std::uint32_t flags) const {
    return (flags_.word() & mask) == flags;
  }
  void set(std::uint32_t flags, bool on) { flags_.set(flags, on); }
  void notificationFlagsIs(Kiv_BitSet flags) { flags_.notificationFlagsIs(flags); }
  /// The flags that this adapter hands down to those of its children.
  Kiv_BitSet childFlags() const;

  using ChannelEntry = MsgChannel::Constrainer::KivEntry;
  ChannelEntry* msgChannel() const { return msgChannel_.get(); }
  void channelModeIs(ChannelEntry::Mode mode) const {
    if (msgChannel_) msgChannel_->modeIs(mode);
  }

  EntityId entityId() const { return entityId_; }
  EntityId const& fwkKey() const { return entityId_; }
  /// What the two ends know of the id. It changes only through the operations here.
  NboAttrLog::LinkIdentity const& linkIdentity() const { return identity_; }
  bool hasUnifiedEntityId() const { return identity_.hasPeersId(); }
  bool peerKnowsId() const { return identity_.peerKnowsId(); }
  /// See `LinkIdentity::announcesAgain`.
  void announcesAgain() { identity_.announcesAgain(); }
  Role role() const { return identity_.role(); }
  /// Whether the entity is an orphan on the link: announced as one, or a child that its owner has
  /// let go of, and that something still refers to. A new link announces it as an orphan.
  bool isOrphanHere() const;
  /// Notes that a record from the peer has taken the child out of its owner.
  void removedByPeerIs() { identity_.removedByPeer(); }
  /// Notes that a record names the entity as an argument.
  void namedAsArgument() { identity_.namedAsArgument(); }
  /// Leaves the link as another entity takes the id over, which the peer announced under it.
  void handIdOver() {
    identity_.passesIdOn();
    doRemountSelf(nullptr);
  }
  /// The adapter of the entity that announced this one as its child, while the link has it.
  StreamAdapter* ownerAdapter() const;
  /// Gives up what the adapter owes, for an entity that the peer is to hear no more of here. A
  /// text under way is aborted, so that the peer drops what it holds of it.
  void abandonFlowOut();
  /// Leaves the fallen link of the lineage `token`, keeping the notes of what the peer has not
  /// acknowledged and turning what it owes into notes, and goes on noting what changes.
  /// `isUpstream` says whether this end published there.
  void goDormant(std::uint64_t token, bool isUpstream);
  /// The lineage of a dormant adapter.
  std::uint64_t lineageToken() const { return lineageToken_; }
  /// Whether a dormant adapter is the downstream end's, whose notes a count of the peer's covers.
  /// On one thread, both ends of a link name their lineages of it alike.
  bool isKeptDownstream() const { return has(dormant) && keptDownstream_; }
  /// A dormant adapter's id on the link that fell, where its entity was an orphan there (see
  /// `isOrphanHere`); else invalid.
  EntityId formerOrphanId() const { return formerOrphanId_; }
  /// A dormant adapter's id on the link that fell, whatever its entity was there; invalid where the
  /// id names the entity no more (see `ownerReleasedIs`).
  EntityId formerId() const { return formerId_; }
  /// Whether that id was the peer's: the peer announced the entity there.
  bool formerIdWasPeers() const { return formerIdWasPeers_; }
  /// A live adapter has taken over from the dormant one of lineage `token`, which had `id` on the
  /// link that fell, and which this end kept `isUpstream` or not: `resumedFrom` tells it, by which
  /// the entity's announcement names it to the peer.
  void resumedFromIs(std::uint64_t token, EntityId id, bool isUpstream) {
    lineageToken_ = token;
    formerId_ = id;
    resumedUpstream_ = isUpstream;
  }
  /// The lineage, the id there, and whether it was this end's upstream one; the id is invalid where
  /// there is none.
  std::tuple<std::uint64_t, EntityId, bool> resumedFrom() const {
    if (has(dormant)) return {};
    return {lineageToken_, formerId_, resumedUpstream_};
  }
  /// Whether a dormant adapter's entity was a child of `owner` on the link that fell.
  bool wasChildOf(LoggedEntity const& owner) const {
    return formerOwner_ && formerOwner_->entity() == &owner;
  }
  /// The owner of this child, which this end keeps with the child in it, has left its place at the
  /// peer: the peer released it, by a release that arrived or that a later link named as lost. Our
  /// host's removal of the owner is no such thing: the peer's image of the owner lives on with the
  /// child in it until a release says otherwise. The peer's image of the child, if it lives on,
  /// lies in no owner, and the two are in places that no link can make one. So the child's id
  /// names it on no later link: a dormant adapter forgets its id on the link that fell, and a live
  /// one keeps none when its link falls, as long as the child lies in that owner.
  void ownerReleasedIs();
  /// Whether the owner of the child left its place at the peer so, and the child lies in it here
  /// still.
  bool liesInAReleasedOwner() const;
  /// Whether another adapter of the entity stands on a link, or, dormant, is kept by a lineage
  /// that a new link may still take over: a peer beyond may hold the entity either way.
  bool mayBeHeldBeyond() const;
  /// Whether it is dormant, and its id on the link that fell names the peer's image of its entity:
  /// an orphan's, or downstream a child's.
  bool namesAnImageBeyond() const;
  /// The host has let go of the entity. Whether it lives on until what an adapter of it still
  /// owes a link that stands has gone out: a text under way, or changes that waited for room.
  bool lingersForWhatIsOwed();
  /// The flow-out has sent all it owed. An entity that lingered for it may go now, or once the peer
  /// has acknowledged what went, where the peer acknowledges it.
  void flowOutEnded();
  /// The peer has acknowledged `count` records. Whether the entity lingers still.
  bool acknowledgementArrived(std::uint64_t count);
  /// The host has let go of the entity, and a link stands that resumes the lineage of a dormant
  /// adapter of it, whose notes the peer's count there does not cover. Whether the entity lives on,
  /// announced there as an orphan, until they have gone out again: the peer may hold the entity
  /// still, and is to have every write made to it here.
  /// Where no link has taken that lineage over yet, the entity lives on until one does, or until
  /// the lineage is let go of.
  bool lingersForWhatAFallenLinkOwes();
  /// The host has let go of the entity, which the peer announced under its own id on a link that
  /// fell, as an orphan. Whether it lives on while the lineage keeps the dormant adapter: that
  /// link kept it until the peer released it, and the peer, which has released nothing, names it
  /// by that id on a new link, and restates there what it takes this end to hold.
  bool keptForThePeer();
  /// A link that resumes the lineage has the entity again, and keeps it as any link does: the
  /// adapter no longer keeps it once it next reconsiders its hold. It does not let go at once,
  /// since the new adapter may not hold the entity yet.
  void keptForThePeerEnds() {
    keptForThePeer_ = false;
    isTakenOver_ = true;
  }
  /// Whether a dormant adapter of `entity` that the lineage `token` of that side keeps, or of a
  /// child of it however deep, has a note that the count `covered` of `demuxer`, which resumes the
  /// lineage, does not cover.
  static bool owesNotesOf(LoggedEntity& entity, std::uint64_t token, bool isUpstream,
                          NboAttrLog::Demuxer const& demuxer, std::uint64_t covered);
  /// A dormant adapter owes the link that takes its lineage over its entity whole, as an orphan:
  /// this end announced the entity, which no root reaches, and a write to it may have been lost
  /// with the link (see `goDormant`). Or it owes that link what it noted, which a count there does
  /// not cover. Announces it on `demuxer`'s link, which resumes the lineage, unless the link has
  /// it already; the host still holds it, and the peer may announce its own image of it first.
  void announceOwedOn(NboAttrLog::Demuxer& demuxer);
  /// The dormant adapter has just noted a change. Where a link that resumes its lineage lets this
  /// end write, and does not carry the entity, the entity goes there at the link's next turn with
  /// what was noted, or the orphan that holds it, however deep: nothing else may bring it before
  /// the link comes to rest, and a write that waited for whatever brings it next would land over
  /// what the peer wrote meanwhile.
  void changedWhileDormant();
  /// The host has taken `entity` out of its owner. Upstream, a dormant adapter of a fallen link on
  /// which it was a child, and which no new link has taken over yet, owes the next link the entity
  /// whole: no root brings it any more, and the peer, which counts nothing of what this end wrote
  /// to it there, may hold it still. Where a link that resumes the lineage lets this end write, the
  /// entity goes there at its next turn. Downstream, where a link that resumes the lineage has
  /// brought its count, and a dormant adapter has notes that the count does not cover, the entity
  /// goes there as an orphan at its next turn, for the notes to go with it. Where the peer
  /// announced the entity there, the removal ends none of the peer's images: its image of the
  /// entity lives on with the children in it until a release says otherwise (see
  /// `Demuxer::peersOwnerIsGone`).
  static void childLeftItsOwner(LoggedEntity& entity);
  bool owesWholeOnResume() const { return owesWholeOnResume_; }
  /// Whether the adapter keeps its entity from a death that the host began.
  bool lingers() const { return lingers_; }
  /// Whether the peer acknowledges what this end writes of the entity: the entity is the peer's,
  /// or the peer is upstream, or the link lets its mirror write, whose mirror acknowledges all.
  bool isAcknowledgedByPeer() const {
    return out_ &&
           (out_->arbiter().isDownstream() || hasUnifiedEntityId() || out_->arbiter().isShared());
  }
  /// Whether this end announced the entity upstream, and so notes nothing of what it writes to
  /// it: a new link restates it whole, where the entity lives to be restated.
  bool keepsNoNotesOfItsWrites() const {
    return out_ && !hasUnifiedEntityId() && out_->arbiter().isUpstream() &&
           !out_->arbiter().isDownstream();
  }
  /// A dormant adapter that lingered for its lineage lets its entity go: a link has taken the
  /// lineage over, which takes what was noted of the entity should it die, or the lineage is gone.
  void lingeringEnds();
  /// This adapter has left its link, or its lineage is let go of: the dormant adapters of the
  /// entity that keep it for another link may no longer have one.
  void keepsOfOrphansReconsidered() const;
  /// Its lineage has let go of it, or is let go of: whether it keeps its entity may change.
  void holdReconsidered() { updateHold(); }

  /// Takes a new id from the link, unless the adapter has one.
  void kivOnInit();
  /// Takes `id`, which both ends know. Raises if it is taken, or if the adapter has another.
  void doEntityIdIs(EntityId id, NboAttrLog::Demuxer* demuxer, bool isPeers);
  /// Notes that the record which tells the peer of the id is complete.
  void announcedAs(Role role);
  /// The same for a child that this adapter has announced, or has been told of. A new child that
  /// may differ from a freshly built one is then owed whole.
  void doFixChildFlags(StreamAdapter& child);

  /// Owes the whole entity.
  void doThis();
  /// Owes these attributes whole again.
  void oweWhole(NboAttrLog::AttributeMask attributes);
  void sendTransactionMarker(AttributeId id, AttrTransactionType type, unsigned count);
  /// Notes that attribute `id` went out naming an entity by the provisional id `target`. Where the
  /// peer arbitrates the entity, the id is kept too: what this end sends again there is a write
  /// that the peer applies over its own, so it goes again only where the id no longer names the
  /// entity (see `Demuxer::resendProvisionalReferences`).
  void sentProvisionalReference(AttributeId id, EntityId target) {
    provisionalReferences_ |= NboAttrLog::attributeBit(id);
    if (!hasUnifiedEntityId()) return;
    std::pair<AttributeId, EntityId> const named{id, target};
    if (std::ranges::find(provisionalTargets_, named) == provisionalTargets_.end()) {
      provisionalTargets_.push_back(named);
    }
  }
  /// The attributes that went out naming an entity by a provisional id.
  NboAttrLog::AttributeMask provisionalReferences() const { return provisionalReferences_; }
  /// Returns them, and forgets them, with the ids that they named where the peer arbitrates.
  NboAttrLog::AttributeMask takeProvisionalReferences() {
    return std::exchange(provisionalReferences_, 0);
  }
  std::vector<std::pair<AttributeId, EntityId>> takeProvisionalTargets() {
    return std::exchange(provisionalTargets_, {});
  }
  /// Makes `flowOut`, which may be null, the one that the link's turns drive.
  void currentFlowOutIs(Ptr<NboAttrLog::FlowOut> flowOut);
  /// Leaves the link, without touching the adapters of children.
  void leaveOutput();
  /// `attribute` is null if the entity's type is not registered.
  [[noreturn]] void doThrowReadOnly(KivAttr const* attribute) const;

 protected:
  StreamAdapter(Kiv_BitSet flags, Ptr<NboAttrLog::Out> out, PtrInterface* msgChannelEntry);
  ~StreamAdapter() override { dropPresence(); }

  /// Holds the entity while the peer has named it, or while a dormant adapter keeps an orphan
  /// that stands on another link or that the peer announced on the link that fell, and watches its
  /// presence while the adapter is switched off, and so cannot hear of its death.
  void updateHold();
  /// Whether the entity was destroyed while the adapter watched its presence. The adapter has
  /// forgotten it then, but its reactor must still forget it without touching it.
  bool hasOutlivedEntity() const { return holdsPresence_ && !presence()->entity(); }
  /// Stops watching the presence, if the adapter watches one.
  void dropPresence();

 private:
  friend Chain;

  LoggedEntity::Presence* presence() const {
    return static_cast<LoggedEntity::Presence*>(hold_.get());
  }

  SyncMode syncMode_ = syncModeNone;
  EntityId entityId_;
  Ptr<ChannelEntry> msgChannel_;
  ChainLink chainLink;
  Ptr<NboAttrLog::Out> out_;
  Ptr<NboAttrLog::FlowOut> flowOut_;
  /// The entity while the peer has named it. Otherwise, while a weak adapter is switched off and so
  /// is not told of the entity's death, the entity's presence, which lists the adapter as a watcher
  /// whose pointer to the entity is cleared when it is destroyed.
  Ptr<PtrInterface> hold_;
  EntityId ownerId_;
  /// The attributes that were sent with a provisional id in them.
  NboAttrLog::AttributeMask provisionalReferences_ = 0;
  /// See `sentProvisionalReference`.
  std::vector<std::pair<AttributeId, EntityId>> provisionalTargets_;
  std::unique_ptr<NboAttrLog::SlotNotes> notes_;
  std::optional<std::uint64_t> openPassAck_;
  NboAttrLog::AttributeMask passesOpen_ = 0;
  /// Until the first send whole of an entity that is news to the peer is done, the attributes that
  /// it has not sent yet.
  NboAttrLog::AttributeMask newsUnsent_ = 0;
  /// For a live adapter, `lineageToken_` and `formerId_` are those of the dormant one that it took
  /// over from (see `resumedFromIs`).
  std::uint64_t lineageToken_ = 0;
  EntityId formerOrphanId_;
  EntityId formerId_;
  /// A dormant adapter's entity's owner, where the entity was a child on the link that fell.
  Ptr<LoggedEntity::Presence> formerOwner_;
  NboAttrLog::LinkIdentity identity_;
  bool holdsPresence_ = false;
  /// The adapter holds an entity that the host let go of, until its flow-out ends and, where the
  /// peer acknowledges what this end writes of it, until the peer has acknowledged that.
  bool lingers_ = false;
  /// Whether the dormant adapter keeps its entity for the peer (see `keptForThePeer`).
  bool keptForThePeer_ = false;
  /// Whether a link that resumes the lineage has had the entity, so that the adapter keeps it for
  /// the peer no more.
  bool isTakenOver_ = false;
  bool resumedUpstream_ = false;
  bool keptDownstream_ = false;
  /// See `formerIdWasPeers`.
  bool formerIdWasPeers_ = false;
  /// See `ownerReleasedIs`.
  bool ownerReleased_ = false;
  /// A dormant adapter's entity, which this end announced upstream and which was an orphan there
  /// (see `isOrphanHere`), lingered when the link fell for what had not reached the peer: the next
  /// link is to have it whole.
  bool owesWholeOnResume_ = false;
  bool peerLetGoOfIt_ = false;
  /// See `notesHandedOver`. Beside the other flags, where it takes no room of its own.
  bool notesWentOver_ = false;
  /// The records that the peer is to acknowledge before an entity that lingers may go.
  std::uint64_t lingersUntil_ = 0;
  /// See `sentWholeOn`; 0 for none.
  std::uint64_t sentWholeOn_ = 0;
};

}  // namespace Kiv
