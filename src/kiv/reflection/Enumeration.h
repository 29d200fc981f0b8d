// The conversions of an enumeration whose values count up from zero.
#pragma once

#include <kiv/containers/String8.h>

#include <iosfwd>
#include <span>

namespace Kiv {

struct Enumeration {
  /// Both raise a `RangeException` for anything but an enumerator, whose text says what arrived,
  /// such as "an OperationalMode of 7, which names no enumerator".
  unsigned instance(unsigned number) const;
  unsigned instance(String8 const& text) const;
  /// The enumerator's name, or for another number a text such as "Colour(7)".
  String8 stringValue(unsigned number) const;
  /// Writes that text, ignoring the stream's width.
  std::ostream& write(std::ostream& stream, unsigned number) const;
  /// Reads an enumerator's name, quoted or not, as `sequenceToValue` does.
  unsigned read(String8::IteratorConst& begin, String8::IteratorConst const& end) const;

  char const* name;
  std::span<char const* const> enumerators;
};

}  // namespace Kiv
