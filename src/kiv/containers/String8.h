// Texts and names. Both are immutable, hold any bytes, and cost one reference to copy.
#pragma once

#include <kiv/containers/StringN.h>

#include <compare>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace Kiv {

class String8 : public StringN<unsigned char> {
 public:
  class IteratorConst : public IteratorBase {
   public:
    IteratorConst() = default;
    IteratorConst(String8 const& text, std::int32_t position) : IteratorBase(text, position) {}

    IteratorConst& operator+=(std::int32_t count) {
      position_ += count;
      return *this;
    }
    IteratorConst& operator++() { return *this += 1; }

   private:
    friend String8;
  };
  /// A payload never changes, so there is nothing more that a position could allow.
  using Iterator = IteratorConst;

  /// As a length: everything that remains.
  static constexpr unsigned rest = 0xffffffff;

  String8() = default;
  /// A null `text` is the empty text.
  String8(char const* text);
  String8(std::string const& text) : String8(std::string_view(text)) {}
  explicit String8(std::string_view text) { data_ = Data::make({&text, 1}); }
  /// What remains of a text from `from` on.
  explicit String8(IteratorConst const& from);

  static String8 join(std::span<std::string_view const> parts);

  /// The bytes, with a zero behind them.
  char const* charPtr() const { return view().data(); }
  std::string str() const { return std::string(view()); }

  IteratorConst begin() const { return {*this, 0}; }
  IteratorConst end() const { return {*this, static_cast<std::int32_t>(length())}; }

  /// Up to `count` bytes from `position` on; empty if `position` lies outside the text.
  String8 substr(long long position, unsigned count = rest) const;

  String8 operator+(String8 const& tail) const;
  String8 operator+(char const* tail) const { return *this + String8(tail); }

  friend bool operator==(String8 const& a, String8 const& b) {
    return payload(a.data_) == payload(b.data_);
  }
  friend bool operator<(String8 const& a, String8 const& b) {
    return payload(a.data_) < payload(b.data_);
  }

 private:
  void init(char const* text, unsigned offset, unsigned count);
};

bool operator==(String8 const& a, char const* b);
String8 operator+(char const* head, String8 const& tail);
std::ostream& operator<<(std::ostream& stream, String8 const& text);

/// Builds a text as `printf` would.
[[gnu::format(printf, 1, 2)]] String8 format(char const* pattern, ...);

/// The name of an entity, and its key in the collection that holds it.
class Name : public String8 {
 public:
  using String8::String8;
  Name() = default;
  Name(String8 text) : String8(std::move(text)) {}

  static KivType* _fwkType();
};

}  // namespace Kiv
