// The base of everything that watches another object, its notifier.
#pragma once

#include <kiv/containers/Ptr.h>
#include <kiv/containers/String8.h>
#include <kiv/object/AttributeId.h>

#include <cstdint>

namespace Kiv {

class ActivityConfig;
class ActivitySm;

class PtrInterface::NotifieeConst : public PtrInterface {
 public:
  /// The flags word of a reactor.
  class Kiv_BitSet {
   public:
    enum Flag : std::uint32_t {
      /// The reactor was registered when its notification was switched off.
      reregisterOnActivate = 0x80000,
      notifyOn = 0x4000000,
    };

    constexpr Kiv_BitSet(std::uint32_t word = 0) : word_(word) {}

    /// The bits that belong to a reactor's creator. The others are the framework's.
    static constexpr Kiv_BitSet notificationBitMask() { return 0xfa8fffff; }

    /// Takes the creator's bits from `bits`, and keeps the framework's.
    constexpr void notificationFlagsIs(Kiv_BitSet bits) {
      std::uint32_t const mask = notificationBitMask().word_;
      word_ = (bits.word_ & mask) | (word_ & ~mask);
    }

    constexpr std::uint32_t word() const { return word_; }
    /// Whether any of `flags` is set.
    constexpr bool has(std::uint32_t flags) const { return (word_ & flags) != 0; }
    constexpr void set(std::uint32_t flags, bool on = true) {
      word_ = on ? word_ | flags : word_ & ~flags;
    }
    constexpr void clear(std::uint32_t flags) { set(flags, false); }
    bool operator==(Kiv_BitSet const&) const = default;

   private:
    std::uint32_t word_;
  };

  /// As a `pendingAttributeId`: several attributes have changed.
  static constexpr AttributeId allAttributes = -1;
  /// The same, and every collection counts as changed as a whole.
  static constexpr AttributeId allAttributesWhole = -2;

  /// Switching off unregisters the reactor; switching on restores the registration it had then.
  void hasNotificationActiveIs(bool active) override;
  ~NotifieeConst() override {
    if (notifier_) NotifieeConst::notifierIs(nullptr);
  }

  /// The object that this reactor acts for: itself, unless it is an adapter.
  virtual Ptr<NotifieeConst const> kivReactor() const { return this; }
  virtual NotifieeConst const* kivRawReactor() const { return this; }
  virtual bool isStreamAdapter() const { return false; }
  /// Only a registered reactor is told of changes.
  virtual void isRegisteredNotifieeIs(bool registered) const { isRegisteredNotifiee_ = registered; }
  /// The notifier's name, where it has one.
  virtual Name name() const { return {}; }
  /// Attaches the reactor to `notifier`, or with null detaches it.
  virtual void notifierIs(Ptr<PtrInterface const> const& notifier);
  /// Replays what `kivOnAttribute` put off. This base clears the record, and passes a single
  /// attribute to `onAttribute`.
  virtual void handleNotification(ActivityConfig* activity);

  /// An attribute without a hook of its own has changed.
  virtual void onAttribute(AttributeId /*id*/) {}
  /// A hook of this reactor threw. The exception is gone; one that leaves this call reaches
  /// whoever made the change.
  virtual void onNotificationException() {}
  virtual void onNotificationException(AttributeId /*id*/) { onNotificationException(); }
  /// The notifier has lost its last reference. Only a weak reactor can live to see this.
  virtual void onZeroReferences() {}
  /// Null for a reactor that has never had an activity; see Activity.h.
  virtual ActivitySm* actsm() { return nullptr; }

  /// Whether the change of attribute `id` must wait for `handleNotification`. If so, it is merged
  /// into `pendingAttributeId` and counted in `pendingCount`, which may be null and never wraps.
  bool kivOnAttribute(AttributeId id, std::uint8_t* pendingCount) {
    ActivitySm* const state = actsm();
    return state && defer(*state, id, pendingCount);
  }
  /// Lets the next hook of a replay deliver its change.
  void redispatch(ActivitySm* state);
  /// Zero if nothing waits.
  AttributeId pendingAttributeId() const { return pendingAttributeId_; }
  void pendingAttributeIdIs(AttributeId id) { pendingAttributeId_ = id; }

  Ptr<PtrInterface const> notifier() const { return notifier_; }
  Kiv_BitSet kiv_bitSet() const { return flags_; }
  bool isRegisteredNotifiee() const { return isRegisteredNotifiee_; }

  /// A weak reactor does not keep its notifier alive. A dying entity detaches only the registered
  /// ones: any other must be detached first, or else be left alone until it is destroyed.
  void isWeakReferenceIs(bool weak);
  bool isWeakReference() const { return isWeakReference_; }

 protected:
  NotifieeConst() { PtrInterface::hasNotificationActiveIs(true); }

  PtrInterface const* rawNotifier() const { return notifier_; }

  Kiv_BitSet flags_;

 private:
  bool defer(ActivitySm& state, AttributeId id, std::uint8_t* pendingCount);

  AttributeId pendingAttributeId_ = 0;
  /// Holds a reference unless the reactor is weak.
  PtrInterface const* notifier_ = nullptr;
  bool isWeakReference_ = false;
  mutable bool isRegisteredNotifiee_ = false;
};

/// A reactor that may change its notifier.
class PtrInterface::Notifiee : public PtrInterface::NotifieeConst {
 public:
  Ptr<PtrInterface> notifier() const { return const_cast<PtrInterface*>(rawNotifier()); }
};

}  // namespace Kiv
