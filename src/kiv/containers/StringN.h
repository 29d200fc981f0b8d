// The representation of texts: a counted reference to an immutable payload.
#pragma once

#include <kiv/containers/Ptr.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace Kiv {

/// A text of `Char`s. Only texts of bytes exist; see `String8`.
template <class Char>
class StringN;

template <>
class StringN<unsigned char> {
 public:
  /// A header, followed in the same allocation by the bytes and a closing zero.
  class Data : public VFPtrInterface {
   public:
    /// A payload holding `parts`, one after the other. Null if all are empty.
    static Ptr<Data> make(std::span<std::string_view const> parts);

    void referencesDec() const {
      if (countDown() == 0) free();
    }

    std::string_view view() const { return {reinterpret_cast<char const*>(this + 1), length_}; }
    std::uint32_t hash() const { return hash_; }

    bool operator==(Data const& other) const {
      return this == &other || (hash_ == other.hash_ && view() == other.view());
    }
    bool operator<(Data const& other) const { return view() < other.view(); }

   private:
    friend StringN;
    constexpr Data() = default;
    void free() const;

    std::uint32_t length_ = 0;
    std::uint32_t hash_ = 0;
  };

  /// A position in a text. It keeps the text alive.
  class IteratorBase {
   public:
    std::int32_t position() const { return position_; }
    /// Whether the position is at or past the end. A negative one never is.
    bool eot() const {
      return position_ >= 0 && static_cast<std::size_t>(position_) >= view().size();
    }
    /// The byte at the position, or zero outside the text.
    char operator*() const {
      return position_ < 0 || eot() ? '\0' : view()[static_cast<std::size_t>(position_)];
    }
    /// The bytes from the position on; none outside the text.
    std::string_view rest() const {
      return position_ < 0 || eot() ? "" : view().substr(static_cast<std::size_t>(position_));
    }
    /// Compares positions only.
    bool operator==(IteratorBase const& other) const { return position_ == other.position_; }

   protected:
    IteratorBase() = default;
    IteratorBase(StringN const& text, std::int32_t position)
        : data_(text.data_), position_(position) {}

    std::string_view view() const { return payload(data_).view(); }

    Ptr<Data> data_;
    std::int32_t position_ = 0;
  };

  std::string_view view() const { return payload(data_).view(); }
  std::uint32_t length() const { return payload(data_).length_; }
  bool empty() const { return !data_; }
  /// Computed once, when the payload is built.
  std::uint32_t hash() const { return payload(data_).hash(); }

 protected:
  static Data const& payload(Ptr<Data> const& data) {
    return data ? *data : nullStringData_.header;
  }

  /// Null for the empty text, which thus shares `nullStringData_` without counting it.
  Ptr<Data> data_;

 private:
  struct EmptyPayload {
    Data header;
    char closingZero = '\0';
  };
  static EmptyPayload const nullStringData_;
};

}  // namespace Kiv
