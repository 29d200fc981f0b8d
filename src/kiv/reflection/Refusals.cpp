/*
 * Composes the message of each refusal and stores its subject separately, so that a handler need
 * not take the text apart. The constructors all pass through `GenericIfException`, each with the
 * id of its own kind.
 */
#include <kiv/reflection/Refusals.h>

#include <utility>

namespace Kiv {

GenericIfException::GenericIfException(Id id, String8 subject, String8 message)
    : Exception(std::move(message), IdBitArray().add(id), true), subject_(std::move(subject)) {}

// An empty `typeName` leaves the message without its "of" part. It must not be null, since its
// first character is read.
ConstException::ConstException(char const* message, char const* typeName)
    : GenericIfException(constException, typeName,
                         *typeName ? format("%s of %s", message, typeName) : message) {}

TypeException::TypeException(char const* subject)
    : GenericIfException(typeException, subject, format("missing or mistyped: %s", subject)) {}

BadIndexAttrException::BadIndexAttrException(char const* attribute)
    : GenericIfException(badIndexAttrException, attribute,
                         format("this operation on %s takes no key", attribute)) {}

// The operation completes the sentence, so callers pass a phrase: "being copied" gives "does not
// support being copied".
OpNotSupportedException::OpNotSupportedException(char const* subject, String8 const& operation)
    : GenericIfException(opNotSupportedException, subject,
                         format("%s does not support ", subject) + operation) {}

// The subject is the type, not the attribute. An empty `attribute` selects the wording without a
// name, for callers that have none to give.
UnknownAttrException::UnknownAttrException(char const* typeName, String8 const& attribute)
    : GenericIfException(unknownAttrException, typeName,
                         attribute.empty() ? format("%s has no such attribute", typeName)
                                           : format("%s has no attribute ", typeName) + attribute) {
}

UnknownArgException::UnknownArgException(char const* subject)
    : GenericIfException(unknownArgException, subject,
                         format("too many arguments for %s", subject)) {}

// The column lies behind the text that failed, because `cannotConvert` passes the position after
// the value was read.
ConversionException::ConversionException(String8 const& typeName, long long column)
    : GenericIfException(
          conversionException, typeName,
          format("cannot convert the text before column %lld to ", column) + typeName) {}

}  // namespace Kiv
