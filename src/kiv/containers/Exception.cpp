/*
 * Builds the exceptions and records in each, as it is made, whether the current thread had a guard
 * open for it.
 */
#include <kiv/containers/Exception.h>

#include <utility>

namespace Kiv {

Exception::Exception(String8 message, IdBitArray ids, bool consultGuards)
    : message_(std::move(message)), ids_(ids), wasExpected_(consultGuards && Expect::awaits(ids)) {}

char const* Exception::what() const noexcept { return message_.charPtr(); }

RangeException::RangeException(String8 message, IdBitArray ids)
    : Exception(std::move(message), ids.add(rangeException), true) {}

NameInUseException::NameInUseException(String8 message)
    : Exception(std::move(message), IdBitArray().add(nameInUseException), true) {}

void throwRangeException(char const* message) { throw RangeException(message); }

void throwNameInUseException(String8 const& message) { throw NameInUseException(message); }

constinit thread_local Exception::IdBitArray Expect::awaited_;

bool Expect::awaits(Exception::IdBitArray ids) {
  // `ids` is a copy, so the added bit stays out of the exception. It lets a guard for
  // `anyException` match every kind: a range exception is tested with bits 0 and 12.
  return awaited_.intersects(ids.add(Exception::anyException));
}

}  // namespace Kiv
