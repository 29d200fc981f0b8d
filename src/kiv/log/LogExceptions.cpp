#include <kiv/log/LogExceptions.h>

#include <utility>

namespace Kiv {

AttrLogEntityException::AttrLogEntityException(String8 message, IdBitArray ids)
    : Exception(std::move(message), ids.add(attrLogEntityException), true) {}

AttrLogRecordException::AttrLogRecordException()
    : Exception("the record must be written again", IdBitArray().add(attrLogWriteException), true) {
}

EntityIdUnavailableException::EntityIdUnavailableException()
    : Exception("the entity has no id yet", IdBitArray().add(attrLogWriteException), true) {}

InternalException::InternalException(String8 message)
    : Exception(std::move(message), IdBitArray().add(internalException), true) {}

ReadOnlyException::ReadOnlyException(String8 message, KivAttr const* attribute)
    : Exception(std::move(message), IdBitArray().add(readOnlyException), true),
      attribute_(attribute) {}

void throwInternalException(String8 const& message) { throw InternalException(message); }

String8 currentExceptionMessage() {
  if (!std::current_exception()) return "an unknown failure";
  try {
    throw;
  } catch (std::exception const& exception) {
    return exception.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace Kiv
