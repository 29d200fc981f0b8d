// A guard that gives a place a value for the length of a scope.
#pragma once

#include <type_traits>
#include <utility>

namespace Kiv {

/// How a `Scoped` reads and writes its place. A pointer to a variable may be null, and then nothing
/// is read or written. Any other place is a class with `Value` and `set(Value)`, and with `get()`
/// unless every guard of it is told what to leave.
template <class Place>
struct PlaceAccess {
  using Value = typename Place::Value;
  static void exchange(Place const& place, Value value, Value& old) {
    old = place.get();
    place.set(std::move(value));
  }
  static void set(Place const& place, Value value) { place.set(std::move(value)); }
};

template <class T>
struct PlaceAccess<T*> {
  using Value = T;
  static void exchange(T* place, T value, T& old) {
    if (place) old = std::exchange(*place, std::move(value));
  }
  static void set(T* place, T value) {
    if (place) *place = std::move(value);
  }
};

/// Sets a place on entry. `Value` is default-constructible. On exit, `Scoped<Place>` gives it back
/// the value that it had, and `Scoped<Place, v>` leaves `v` in it, whatever it had, and so keeps no
/// copy.
///
///     Scoped<unsigned*> const deeper(&depth, depth + 1);
///     Scoped<Bit, false> const marked(Bit{&word, mask}, true);
template <class Place, auto... leave>
class Scoped {
  using Access = PlaceAccess<Place>;
  static_assert(sizeof...(leave) <= 1, "a guard leaves one value at most");
  static constexpr bool restores = sizeof...(leave) == 0;
  struct Nothing {};

 public:
  using Value = typename Access::Value;

  Scoped(Place place, Value value) : Scoped(std::in_place, std::move(value), std::move(place)) {}
  /// Makes the place in the guard from `where`.
  template <class... Where>
  Scoped(std::in_place_t, Value value, Where&&... where) : place_{std::forward<Where>(where)...} {
    if constexpr (restores) {
      Access::exchange(place_, std::move(value), saved_);
    } else {
      Access::set(place_, std::move(value));
    }
  }
  Scoped(Scoped const&) = delete;
  Scoped& operator=(Scoped const&) = delete;
  ~Scoped() {
    if constexpr (restores) {
      Access::set(place_, std::move(saved_));
    } else {
      Access::set(place_, Value(leave...));
    }
  }

 private:
  [[no_unique_address]] Place place_;
  [[no_unique_address]] std::conditional_t<restores, Value, Nothing> saved_{};
};

}  // namespace Kiv
