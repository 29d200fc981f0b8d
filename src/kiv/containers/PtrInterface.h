// The counted base classes. Every framework object carries one reference word, and is released
// when the last reference to it goes.
#pragma once

#include <kiv/containers/PtrTrack.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Kiv {

class KivType;
template <class T>
class Ptr;

/// A counted object without a virtual table.
///
/// An object is born with a count of one, which `Kiv::make` hands to the first `Ptr`. A
/// constructor can therefore lend out references to the object it is building.
class VFPtrInterface {
 public:
  /// Makes every change of a count atomic. Set it before a second thread sees any counted object.
  static bool enableThreadSafePointers;

  VFPtrInterface(VFPtrInterface const&) = delete;
  VFPtrInterface& operator=(VFPtrInterface const&) = delete;

  std::uint32_t references() const { return word() & countMask; }

  void referencesInc() const {
    if (enableThreadSafePointers) [[unlikely]] {
      std::atomic_ref(word_).fetch_add(1, std::memory_order_relaxed);
    } else {
      ++word_;
    }
  }

 protected:
  static constexpr std::uint32_t countMask = 0x1fffffff;
  static constexpr std::uint32_t notificationActiveBit = 1U << 29;
  /// Set while the object is being disposed of, so that it cannot be released a second time.
  static constexpr std::uint32_t dyingBit = 1U << 30;
  static constexpr std::uint32_t markedForDeletionBit = 1U << 31;
  static constexpr std::uint32_t releaseMask = countMask | dyingBit;

  constexpr VFPtrInterface() = default;
  ~VFPtrInterface() = default;

  /// Drops one reference. The result is zero if the caller must now release the object.
  std::uint32_t countDown() const {
    if (enableThreadSafePointers) [[unlikely]] {
      return (std::atomic_ref(word_).fetch_sub(1, std::memory_order_acq_rel) - 1) & releaseMask;
    }
    return --word_ & releaseMask;
  }

  bool bit(std::uint32_t mask) const { return (word() & mask) != 0; }
  /// Not atomic: only the thread that works on the object may change its flags.
  void bitIs(std::uint32_t mask, bool set) const { word_ = set ? word_ | mask : word_ & ~mask; }

 private:
  std::uint32_t word() const { return std::atomic_ref(word_).load(std::memory_order_relaxed); }

  mutable std::uint32_t word_ = 1;
};

/// The counted base of every polymorphic framework object. Create one with `Kiv::make`.
class PtrInterface : public VFPtrInterface {
 public:
  class NotifieeConst;
  class Notifiee;

  virtual void hasNotificationActiveIs(bool active) { bitIs(notificationActiveBit, active); }
  virtual unsigned kivAuditErrors(unsigned /*level*/) const { return 0; }
  /// The number of inconsistencies found. A level that is negative as an `int` audits nothing.
  virtual unsigned auditErrors(unsigned level) const;
  /// The last reference has gone. The object is still whole, and is destroyed next unless a new
  /// reference to it outlasts this call.
  virtual void zeroReferencesIs(bool /*zero*/) {}
  /// The type object of the most derived class that has one.
  virtual KivType const* fwkType() const { return _fwkType(); }
  virtual ~PtrInterface() {
    if (ptrifTrackOn_) [[unlikely]]
      PtrTrack::ptrifDel(this);
  }

  static KivType* _fwkType();

  /// Drops one reference. A result of zero means that the object may be gone.
  std::uint32_t referencesDec() const {
    // The atomic way apart, so that the plain count is tested where it is made: after the two ways
    // join, it would be masked again, for a caller that most often ignores it.
    if (enableThreadSafePointers) [[unlikely]] {
      return referencesDecAtomically();
    }
    std::uint32_t const remaining = countDown();
    if (remaining == 0) [[unlikely]] {
      handleZeroRef();
    }
    return remaining;
  }

  /// Adds a reference that is never dropped, for objects that live as long as the process.
  void referencesLeak() const;

  static void operator delete(void* object, std::size_t size) noexcept;

  bool hasNotificationActive() const { return bit(notificationActiveBit); }
  bool isDying() const { return bit(dyingBit); }
  bool kivMarkedForDeletion() const { return bit(markedForDeletionBit); }
  void kivMarkedForDeletionIs(bool marked) const { bitIs(markedForDeletionBit, marked); }

 protected:
  PtrInterface() {
    if (ptrifTrackOn_) [[unlikely]]
      PtrTrack::ptrifIs(this);
  }

 private:
  // A plain `new` would leak the reference that the object is born with.
  template <class T, class... Args>
  friend Ptr<T> make(Args&&... args);
  static void* operator new(std::size_t size);

  /// `referencesDec` where every count is atomic.
  std::uint32_t referencesDecAtomically() const;
  /// Disposes of the object. Only a final class without a `zeroReferencesIs` may take a shortcut.
  virtual void handleZeroRef() const noexcept;
};

}  // namespace Kiv
