// The ways in which a reflective operation is refused. Each comes before any change.
#pragma once

#include <kiv/containers/Exception.h>

namespace Kiv {

class GenericIfException : public Exception {
 public:
  /// The attribute, argument or type that the refusal is about. The message names it too.
  String8 const& subject() const { return subject_; }

 protected:
  GenericIfException(Id id, String8 subject, String8 message);

 private:
  String8 subject_;
};

/// A mutating operation on a const wrapper.
class ConstException : public GenericIfException {
 public:
  ConstException(char const* message, char const* typeName);
};

/// A key, value or argument is missing, or a wrapper holds nothing of the type that is needed.
class TypeException : public GenericIfException {
 public:
  explicit TypeException(char const* subject);
};

/// A key was given to an operation that takes none.
class BadIndexAttrException : public GenericIfException {
 public:
  explicit BadIndexAttrException(char const* attribute);
};

/// The attribute or type does not offer the operation.
class OpNotSupportedException : public GenericIfException {
 public:
  OpNotSupportedException(char const* subject, String8 const& operation);
};

/// The type has no attribute of that name or id.
class UnknownAttrException : public GenericIfException {
 public:
  explicit UnknownAttrException(char const* typeName, String8 const& attribute = {});
};

/// An argument list is too long.
class UnknownArgException : public GenericIfException {
 public:
  explicit UnknownArgException(char const* subject);
};

/// A text names an object of another type than the one asked for.
class ConversionException : public GenericIfException {
 public:
  ConversionException(String8 const& typeName, long long column);
};

}  // namespace Kiv
