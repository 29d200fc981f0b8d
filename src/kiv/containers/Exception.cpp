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

constinit thread_local Expect const* Expect::innermost_ = nullptr;

bool Expect::awaits(Exception::IdBitArray ids) {
  for (Expect const* guard = innermost_; guard; guard = guard->outer_) {
    if (guard->id_ == Exception::anyException || ids.has(guard->id_)) return true;
  }
  return false;
}

}  // namespace Kiv
