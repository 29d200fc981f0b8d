/*
 * Reads values and object paths from the front of a text. All readers rest on `readWord`, which
 * removes quotes and escapes and leaves the position behind the word. Names, numbers and bools are
 * first read as a `String8` and then converted or judged as a whole, so the position has already
 * moved when a word is refused. Paths are split at slashes while they are read, then followed from
 * entity to entity.
 */
#include <cxxabi.h>
#include <kiv/introspection/KivType.h>
#include <kiv/object/Dir.h>
#include <kiv/reflection/Parse.h>
#include <kiv/reflection/Refusals.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Kiv {
namespace {

using Position = String8::IteratorConst;

/// Reads one quoted or bare word, and calls `take(byte, wasEscaped)` for each byte that it holds.
template <class Take>
void readWord(Position& at, Position const& end, Take take) {
  auto const more = [&] { return at.position() < end.position(); };
  if (!more() || *at != '\'') {
    // A bare word has no escapes: a backslash in it is an ordinary byte. The blank that ends it
    // stays unread, and an empty range gives an empty word.
    for (; more() && *at != ' ' && *at != '\t' && *at != '\n' && *at != '\r'; ++at)
      take(*at, false);
    return;
  }
  bool escaped = false;
  for (++at; more(); ++at) {
    if (!escaped && *at == '\'') {
      ++at;
      return;
    }
    // A backslash is held back and marks the next byte as escaped. Thus `'a\'b'` yields a, an
    // apostrophe and b, and a doubled backslash yields one.
    if (escaped || *at != '\\') take(*at, escaped);
    escaped = !escaped && *at == '\\';
  }
  throwRangeException("a quoted text lacks its closing apostrophe");
}

/// A directory takes one step of the path, the entry's name. Any other entity takes two, the
/// collection's name and the child's.
Ptr<Entity> follow(Ptr<Entity> at, std::span<std::string const> path) {
  // From a directory, the path d, c, k first takes the entry d. If that is no directory, c and k
  // together then select its child k in the collection c. An empty path gives the starting entity
  // itself.
  while (at && !path.empty()) {
    if (auto const dir = dynamicPtrCast<Dir>(at)) {
      Dir::Entry const* const entry = dir->entryColl()[path[0]];
      at = entry ? entry->entity() : nullptr;
      path = path.subspan(1);
    } else {
      // A collection's name alone does not lead to an entity.
      if (path.size() < 2) return nullptr;
      at = at->fwkType()->child(*at, path[0], path[1]);
      path = path.subspan(2);
    }
  }
  return at;
}

}  // namespace

String8 sequenceToValue(Position& begin, Position const& end, String8*) {
  std::string text;
  readWord(begin, end, [&](char byte, bool /*wasEscaped*/) { text += byte; });
  return text;
}

Name sequenceToValue(Position& begin, Position const& end, Name*) {
  return sequenceToValue(begin, end, static_cast<String8*>(nullptr));
}

unsigned sequenceToValue(Position& begin, Position const& end, unsigned*) {
  String8 const word = sequenceToValue(begin, end, static_cast<String8*>(nullptr));
  char const* const last = word.charPtr() + word.length();
  unsigned number = 0;
  auto const [stop, error] = std::from_chars(word.charPtr(), last, number);
  // An empty word, a sign or a number too large for `unsigned` sets `error`. Text such as `12x`
  // converts, but stops before the end of the word.
  if (error != std::errc() || stop != last) {
    throw RangeException(valueToStrep(word) + " is not an unsigned int");
  }
  return number;
}

U1 sequenceToValue(Position& begin, Position const& end, U1*) {
  return sequenceToValue(begin, end, static_cast<unsigned*>(nullptr));
}

bool sequenceToValue(Position& begin, Position const& end, bool*) {
  String8 const word = sequenceToValue(begin, end, static_cast<String8*>(nullptr));
  if (word != "true" && word != "false")
    throw RangeException(valueToStrep(word) + " is not a bool");
  return word == "true";
}

Ptr<PtrInterface> sequenceToValueOfPtr(Position& begin, Position const& end, Entity* context) {
  // This must be noted before `readWord` moves `begin` past the apostrophe.
  bool const isQuoted = begin.position() < end.position() && *begin == '\'';
  // One empty step stands ready, so `path[0]` exists even if the word is empty.
  std::vector<std::string> path(1);
  readWord(begin, end, [&](char byte, bool wasEscaped) {
    // An escaped slash belongs to a name: `'a\/b'` is the single step `a/b`.
    if (byte == '/' && !wasEscaped) {
      path.emplace_back();
    } else {
      path.back() += byte;
    }
  });
  // Only the bare word means null. In quotes, `'null'` is looked up from `context` like other
  // names.
  if (!isQuoted && path.size() == 1 && (path[0] == "null" || path[0].empty())) return nullptr;
  // A leading slash leaves the first step empty: `/a/b` splits into an empty step, a and b, and
  // the last two are followed from the root.
  if (path[0].empty()) return follow(Dir::root(), std::span(path).subspan(1));
  return follow(context, path);
}

void cannotConvert(Position const& begin, Position const& /*end*/, std::type_info const& type) {
  // The demangled name is allocated with `malloc`, hence `std::free`. If demangling fails it is
  // null, and the raw name is used instead.
  std::unique_ptr<char, decltype(&std::free)> const name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, nullptr), &std::free);
  throw ConversionException(name ? name.get() : type.name(), begin.position());
}

void throwJunkException(String8 const& text, long long column) {
  throw RangeException(format("junk at column %lld deserializing %s", column, text.charPtr()));
}

}  // namespace Kiv
