// An entity that can be mirrored through the attribute log.
#pragma once

#include <kiv/containers/IntrusiveList.h>
#include <kiv/containers/ValidPtr.h>
#include <kiv/object/ObservedEntity.h>

#include <vector>

namespace Kiv {

class EntityId;

namespace NboAttrLog {
class Out;
struct LogSchema;
}  // namespace NboAttrLog

/// Has one stream adapter for each output that streams it. Hosts leave these operations to
/// `NboAttrLog::Link`.
class LoggedEntity : public ObservedEntity {
 public:
  using Adapter = Entity::KivNboAttrLogSa;
  using AdapterFlags = PtrInterface::NotifieeConst::Kiv_BitSet;
  using StreamAdapters = IntrusiveList<Adapter>;

  /// Says whether the entity is still there: whoever holds it neither keeps the entity alive nor is
  /// left pointing into it. It lives as long as someone holds it, and the entity does not.
  class Presence final : public PtrInterface {
   public:
    explicit Presence(LoggedEntity const* entity) : entity_(const_cast<LoggedEntity*>(entity)) {}
    ~Presence() override {
      if (entity_) entity_->presence_ = nullptr;
    }
    /// Null once the entity has been destroyed.
    LoggedEntity* entity() const { return entity_; }

    /// A weak reactor of the entity that is not in its list, and so would not be detached when the
    /// entity is destroyed. It is, until it leaves again.
    void watcherIs(PtrInterface::NotifieeConst& watcher) { watchers_.push_back(&watcher); }
    void watcherDel(PtrInterface::NotifieeConst const& watcher) { std::erase(watchers_, &watcher); }

   private:
    friend LoggedEntity;

    LoggedEntity* entity_;
    std::vector<PtrInterface::NotifieeConst*> watchers_;
  };

  /// The same one while anyone holds it.
  Ptr<Presence> presence() const;
  ~LoggedEntity() override;

  /// The stream adapters that mirror the entity, switched on or off, newest first. They enter and
  /// leave by themselves, and the list holds none of them: once the entity has gone, none is
  /// listed any more.
  StreamAdapters& streamAdapters() { return adapters_; }
  /// The newest of them; each names the next.
  Adapter* firstStreamAdapter() const { return adapters_.first(); }

  /// The adapter for `out`, or null. Without `out`, any adapter that has no output or whose id
  /// came from its peer.
  virtual Ptr<Adapter> kivNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) const;
  bool kivHasAttrLogInterface() const override { return true; }
  /// Taken out of its owner, a child that a fallen link had and no new link has brought yet is
  /// owed whole to the next (see `StreamAdapter::childLeftItsOwner`).
  void handleParent(Ptr<Entity> const& parent) override;
  /// Another adapter of this entity on the same message channel as `adapter`, or null.
  virtual Ptr<Adapter> kivNboAttrLogSaForMsgChannel(Ptr<Adapter> const& adapter) const;
  /// Finds or creates the adapter for `out`, which must not be null, and gives it `flags`.
  virtual ValidPtr<Adapter> kivNboAttrLogSaIs(AdapterFlags flags, unsigned baseArg,
                                              Ptr<NboAttrLog::Out> const& out,
                                              PtrInterface* msgChannelEntry);
  /// Makes the link of `out` let go of this entity's adapter, and returns that.
  virtual Ptr<Adapter> kivNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const& out);

  /// How entities of this type travel.
  virtual NboAttrLog::LogSchema const& kivLogSchema() const = 0;
  /// The adapter for `out` if it is of this type's own class, or else null.
  Ptr<Adapter> kivOwnAdapter(Ptr<NboAttrLog::Out const> const& out) const;

  /// The id by which a record on `out` may refer to this entity.
  ///
  /// If nothing on that link streams the entity's owner and `mayAnnounce` is set, the entity is
  /// announced as an orphan. That drops a record that was begun, which an `AttrLogRecordException`
  /// then reports. Otherwise an entity without an id raises an `EntityIdUnavailableException`, or
  /// without `mustExist` yields no id. `isArgument` says that the id goes into the construction of
  /// another entity, and can never be replaced.
  EntityId entityId(Ptr<NboAttrLog::Out const> const& out, bool isArgument, bool mayAnnounce,
                    bool mustExist);

 protected:
  using ObservedEntity::ObservedEntity;

 private:
  mutable Presence* presence_ = nullptr;
  StreamAdapters adapters_;
};

}  // namespace Kiv
