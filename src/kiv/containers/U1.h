// The value of a one-bit hardware signal.
#pragma once

#include <kiv/containers/Exception.h>

#include <concepts>

class U1 {
 public:
  constexpr U1() = default;

  /// Raises a `Kiv::RangeException` unless `value` is 0 or 1. It takes every integer type, so that
  /// 256 is refused and not first narrowed to 0.
  template <std::integral Number>
  constexpr U1(Number value) : value_(static_cast<unsigned char>(value)) {
    if (static_cast<unsigned long long>(value) > 1) {
      Kiv::throwRangeException("U1::value < 0 or > 0x01 not allowed");
    }
  }

  static Kiv::KivType* _fwkType();

  constexpr unsigned char value() const { return value_; }
  constexpr explicit operator bool() const { return value_ != 0; }
  bool operator==(U1 const&) const = default;

 private:
  unsigned char value_ = 0;
};
