// Counted references to framework objects.
#pragma once

#include <kiv/containers/PtrInterface.h>

#include <concepts>
#include <cstddef>
#include <utility>

namespace Kiv {

/// Holds one reference to a `T`, or is null. The count lives in the object, so a `Ptr` can be made
/// from a raw pointer at any time.
template <class T>
class Ptr {
 public:
  using Element = T;

  constexpr Ptr() = default;
  constexpr Ptr(std::nullptr_t) {}
  Ptr(T* object) : object_(object) {
    if (object_) object_->referencesInc();
  }
  Ptr(Ptr const& other) : Ptr(other.object_) {}
  Ptr(Ptr&& other) noexcept : object_(other.release()) {}

  // clang-format off
  template <class U>
  requires std::convertible_to<U*, T*>
  Ptr(Ptr<U> const& other) : Ptr(other.get()) {}

  template <class U>
  requires std::convertible_to<U*, T*>
  Ptr(Ptr<U>&& other) noexcept : object_(other.release()) {}
  // clang-format on

  ~Ptr() { drop(object_); }

  // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): `ptrAssign` does.
  Ptr& operator=(Ptr const& other) {
    ptrAssign(other.object_);
    return *this;
  }
  Ptr& operator=(Ptr&& other) noexcept {
    drop(std::exchange(object_, other.release()));
    return *this;
  }

  /// The new object is held and stored before the old one is let go, because letting go can run
  /// any code, including code that reads this pointer.
  void ptrAssign(T* object) {
    if (object == object_) return;
    if (object) object->referencesInc();
    drop(std::exchange(object_, object));
  }

  /// Takes over a reference that the caller holds.
  static Ptr adopt(T* object) {
    Ptr result;
    result.object_ = object;
    return result;
  }

  /// Hands the reference to the caller and becomes null.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  template <class U>
  bool operator==(Ptr<U> const& other) const {
    return object_ == other.get();
  }
  bool operator==(T const* other) const { return object_ == other; }

 private:
  static void drop(T* object) noexcept {
    if (object) object->referencesDec();
  }

  T* object_ = nullptr;
};

/// Creates a counted object. The result holds its only reference.
template <class T, class... Args>
Ptr<T> make(Args&&... args) {
  return Ptr<T>::adopt(new T(std::forward<Args>(args)...));
}

/// The object as a `T`, or null if it is none.
template <class T, class U>
Ptr<T> dynamicPtrCast(Ptr<U> const& object) {
  return dynamic_cast<T*>(object.get());
}

}  // namespace Kiv
