#include <kiv/containers/Exception.h>
#include <kiv/containers/String8.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <limits>
#include <new>
#include <ostream>

namespace Kiv {

using Text = StringN<unsigned char>;

constinit Text::EmptyPayload const Text::nullStringData_{};

Ptr<Text::Data> Text::Data::make(std::string_view head, std::string_view tail) {
  std::size_t const length = head.size() + tail.size();
  if (length == 0) return nullptr;
  if (length > std::numeric_limits<std::uint32_t>::max()) throwRangeException("text too long");

  auto* const data = ::new (::operator new(sizeof(Data) + length + 1)) Data;
  char* const bytes = reinterpret_cast<char*>(data + 1);
  *std::copy(tail.begin(), tail.end(), std::copy(head.begin(), head.end(), bytes)) = '\0';
  data->length_ = static_cast<std::uint32_t>(length);
  data->hash_ = static_cast<std::uint32_t>(std::hash<std::string_view>()(data->view()));
  return Ptr<Data>::adopt(data);
}

void Text::Data::free() const { ::operator delete(const_cast<Data*>(this)); }

String8::String8(char const* text) {
  if (text) init(text, 0, static_cast<unsigned>(std::strlen(text)));
}

String8::String8(IteratorConst const& from) {
  String8 whole;
  whole.data_ = from.data_;
  *this = whole.substr(from.position(), rest);
}

void String8::init(char const* text, unsigned offset, unsigned count) {
  data_ = Data::make({text + offset, count});
}

String8 String8::substr(long long position, unsigned count) const {
  String8 result;
  if (position >= 0 && position < length()) {
    auto const offset = static_cast<unsigned>(position);
    result.init(charPtr(), offset, std::min(count, length() - offset));
  }
  return result;
}

String8 String8::operator+(String8 const& tail) const {
  String8 result;
  result.data_ = Data::make(view(), tail.view());
  return result;
}

bool operator==(String8 const& a, char const* b) { return a.view() == (b ? b : ""); }

String8 operator+(char const* head, String8 const& tail) { return String8(head) + tail; }

std::ostream& operator<<(std::ostream& stream, String8 const& text) {
  return stream << text.view();
}

String8 format(char const* pattern, ...) {
  std::va_list arguments;
  va_start(arguments, pattern);
  int const length = std::vsnprintf(nullptr, 0, pattern, arguments);
  va_end(arguments);

  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  va_start(arguments, pattern);
  std::vsnprintf(text.data(), text.size() + 1, pattern, arguments);
  va_end(arguments);
  return text;
}

}  // namespace Kiv
