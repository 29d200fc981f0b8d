#include <kiv/containers/Exception.h>
#include <kiv/containers/String8.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <limits>
#include <new>
#include <ostream>

namespace Kiv {

using Text = StringN<unsigned char>;

constinit Text::EmptyPayload const Text::nullStringData_{};

Ptr<Text::Data> Text::Data::make(std::span<std::string_view const> parts) {
  std::size_t length = 0;
  for (std::string_view const part : parts) length += part.size();
  if (length == 0) return nullptr;
  if (length > std::numeric_limits<std::uint32_t>::max()) throwRangeException("text too long");

  auto* const data = ::new (::operator new(sizeof(Data) + length + 1)) Data;
  char* end = reinterpret_cast<char*>(data + 1);
  for (std::string_view const part : parts) end = std::copy(part.begin(), part.end(), end);
  *end = '\0';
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
  data_ = Data::make(std::array{std::string_view(text + offset, count)});
}

String8 String8::substr(long long position, unsigned count) const {
  String8 result;
  if (position >= 0 && position < length()) {
    auto const offset = static_cast<unsigned>(position);
    result.init(charPtr(), offset, std::min(count, length() - offset));
  }
  return result;
}

String8 String8::join(std::span<std::string_view const> parts) {
  String8 result;
  result.data_ = Data::make(parts);
  return result;
}

String8 String8::operator+(String8 const& tail) const {
  return join(std::array{view(), tail.view()});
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
