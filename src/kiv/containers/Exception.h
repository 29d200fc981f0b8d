// The framework's exceptions, and the guard with which a caller says that it will handle them.
#pragma once

#include <kiv/containers/BitSet.h>
#include <kiv/containers/String8.h>

#include <exception>

namespace Kiv {

class Exception : public std::exception {
 public:
  /// The kinds of failure. An exception can be of several kinds at once.
  enum Id {
    anyException = 0,
    rangeException = 12,
    nameInUseException = 16,
    constException = 20,
    typeException = 21,
    badIndexAttrException = 22,
    opNotSupportedException = 23,
    unknownAttrException = 24,
    unknownArgException = 25,
    conversionException = 26,
    internalException = 40,
    readOnlyException = 41,
    attrLogEntityException = 42,
    /// A record could not be written as it stood.
    attrLogWriteException = 48,
  };

  class IdBitArray {
   public:
    IdBitArray& add(Id id) {
      bits_.set(id);
      return *this;
    }
    bool has(Id id) const { return bits_.test(id); }
    bool intersects(IdBitArray other) const { return bits_.intersects(other.bits_); }
    bool operator==(IdBitArray const&) const = default;

   private:
    BitSet<64, std::uint64_t> bits_;
  };

  /// With `consultGuards`, the exception notes whether an open `Expect` awaits it.
  Exception(String8 message, IdBitArray ids, bool consultGuards);

  char const* what() const noexcept override;
  String8 const& message() const { return message_; }
  IdBitArray ids() const { return ids_; }
  bool wasExpected() const { return wasExpected_; }

 private:
  String8 message_;
  IdBitArray ids_;
  bool wasExpected_;
};

/// A value lies outside what its type or the operation allows.
class RangeException : public Exception {
 public:
  explicit RangeException(String8 message, IdBitArray ids = {});
};

/// A name is taken by something that cannot stand in for what was asked.
class NameInUseException : public Exception {
 public:
  explicit NameInUseException(String8 message);
};

[[noreturn]] void throwRangeException(char const* message);
[[noreturn]] void throwNameInUseException(String8 const& message);

/// Declares, for its scope and thread, that exceptions of one kind will be handled.
///
/// It saves and restores the set by hand rather than as a `Scoped`, which would read the set once
/// more: a guard stands around every hook call.
class Expect {
 public:
  explicit Expect(Exception::Id id) : outer_(awaited_) { awaited_.add(id); }
  ~Expect() { awaited_ = outer_; }
  Expect(Expect const&) = delete;
  Expect& operator=(Expect const&) = delete;

  /// Whether a guard that is open on this thread awaits one of `ids`.
  static bool awaits(Exception::IdBitArray ids);

 private:
  // A guard stands around every hook call, so reaching this must not cost a function call.
  [[gnu::tls_model("initial-exec")]] static constinit thread_local Exception::IdBitArray awaited_;

  Exception::IdBitArray outer_;
};

}  // namespace Kiv
