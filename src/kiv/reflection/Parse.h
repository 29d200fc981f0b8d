// Reads back the text forms that <kiv/object/TextForm.h> writes.
//
// Each `sequenceToValue` reads one value from the front of a range and moves `begin` behind it. Its
// last argument only selects the overload. A value either stands between apostrophes or ends at
// the first blank; no blank is skipped. Malformed text raises a `RangeException`.
#pragma once

#include <kiv/containers/U1.h>
#include <kiv/object/TextForm.h>

#include <typeinfo>

namespace Kiv {

String8 sequenceToValue(String8::IteratorConst& begin, String8::IteratorConst const& end, String8*);
Name sequenceToValue(String8::IteratorConst& begin, String8::IteratorConst const& end, Name*);
/// Decimal digits alone.
unsigned sequenceToValue(String8::IteratorConst& begin, String8::IteratorConst const& end,
                         unsigned*);
U1 sequenceToValue(String8::IteratorConst& begin, String8::IteratorConst const& end, U1*);
/// `true` or `false`.
bool sequenceToValue(String8::IteratorConst& begin, String8::IteratorConst const& end, bool*);

/// Reads a path, and follows it down from `Dir::root()` if it begins with a slash, or else from
/// `context`. Null for `null` and for a path that leads nowhere.
Ptr<PtrInterface> sequenceToValueOfPtr(String8::IteratorConst& begin,
                                       String8::IteratorConst const& end, Entity* context);

/// Raises a `ConversionException` for the value that ends at `begin`.
[[noreturn]] void cannotConvert(String8::IteratorConst const& begin,
                                String8::IteratorConst const& end, std::type_info const& type);
[[noreturn]] void throwJunkException(String8 const& text, long long column);

template <class T>
Ptr<T> sequenceToValue(String8::IteratorConst& begin, String8::IteratorConst const& end, Ptr<T>*) {
  Ptr<PtrInterface> const object = sequenceToValueOfPtr(begin, end, nullptr);
  Ptr<T> result = dynamicPtrCast<T>(object);
  if (object && !result) cannotConvert(begin, end, typeid(T));
  return result;
}

/// Reads one value that takes up the whole of `text`.
template <class Value>
Value strepToValue(String8 const& text, Value* /*selector*/ = nullptr) {
  auto begin = text.begin();
  auto const end = text.end();
  Value value = sequenceToValue(begin, end, static_cast<Value*>(nullptr));
  if (begin != end) throwJunkException(text, begin.position());
  return value;
}

}  // namespace Kiv
