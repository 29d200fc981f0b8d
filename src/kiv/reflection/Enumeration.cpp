/*
 * Converts between enumerators and their names by using a number as the index into the name table.
 * Input that matches no entry ends in refuse, which throws, whereas stringValue gives a substitute
 * text instead.
 */
#include <kiv/containers/Exception.h>
#include <kiv/reflection/Enumeration.h>
#include <kiv/reflection/Parse.h>

#include <algorithm>
#include <ostream>
#include <string_view>

namespace Kiv {

namespace {

[[noreturn]] void refuse(char const* type, String8 const& what) {
  // The article follows the first letter, not the sound, and type must hold at least that letter.
  bool const vowel = std::string_view("AEIOUaeiou").find(type[0]) != std::string_view::npos;
  String8 const message =
      format("%s %s of %s, which names no enumerator", vowel ? "an" : "a", type, what.charPtr());
  throwRangeException(message.charPtr());
}

}  // namespace

unsigned Enumeration::instance(unsigned number) const {
  if (number >= enumerators.size()) refuse(name, format("%u", number));
  return number;
}

unsigned Enumeration::instance(String8 const& text) const {
  auto const found = std::find(enumerators.begin(), enumerators.end(), text);
  // The search is linear and case-sensitive, and of two equal names the first wins.
  if (found == enumerators.end()) refuse(name, "'" + text + "'");
  return static_cast<unsigned>(found - enumerators.begin());
}

String8 Enumeration::stringValue(unsigned number) const {
  if (number < enumerators.size()) return enumerators[number];
  // The cast shows large numbers as negative: 4294967295 gives -1 here, but stays 4294967295 in
  // the message from instance.
  return format("%s(%d)", name, static_cast<int>(number));
}

std::ostream& Enumeration::write(std::ostream& stream, unsigned number) const {
  String8 const text = stringValue(number);
  return stream.write(text.charPtr(), text.length());
}

unsigned Enumeration::read(String8::IteratorConst& begin, String8::IteratorConst const& end) const {
  return instance(sequenceToValue(begin, end, static_cast<String8*>(nullptr)));
}

}  // namespace Kiv
