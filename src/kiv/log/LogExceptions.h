// What can go wrong in the attribute log.
#pragma once

#include <utility>

#include <kiv/containers/Exception.h>

namespace Kiv {

class KivAttr;

/// A record names an entity that cannot stand where it is named.
class AttrLogEntityException : public Exception {
 public:
  explicit AttrLogEntityException(String8 message, IdBitArray ids = {});
};

/// A reference names an id that the link does not know, or no longer.
class UnknownEntityException : public AttrLogEntityException {
 public:
  explicit UnknownEntityException(String8 message, bool isReleased = false)
      : AttrLogEntityException(std::move(message)), isReleased_(isReleased) {}

  /// Whether the id is one that the receiver issued itself and has released since, or one of an
  /// entity that it did not make because its arguments named such an id.
  bool isReleased() const { return isReleased_; }

 private:
  bool isReleased_;
};

/// The record that was being written has been dropped. Writing it again will succeed.
class AttrLogRecordException : public Exception {
 public:
  AttrLogRecordException();
};

/// The entity's owner will announce it, but has not yet.
class EntityIdUnavailableException : public Exception {
 public:
  EntityIdUnavailableException();
};

/// A record breaks the wire format, or asks for what is forbidden.
class InternalException : public Exception {
 public:
  explicit InternalException(String8 message);
};

/// A change was made through a stream adapter that may not write.
class ReadOnlyException : public Exception {
 public:
  ReadOnlyException(String8 message, KivAttr const* attribute);

  /// What was changed; null if its type is not registered.
  KivAttr const* attribute() const { return attribute_; }

 private:
  KivAttr const* attribute_;
};

[[noreturn]] void throwInternalException(String8 const& message);

/// The message of the exception that is being handled, whatever its type.
String8 currentExceptionMessage();

}  // namespace Kiv
