// EXPECT_THAT([&] { ... }, raises<Kiv::RangeException>("the whole message"));
#pragma once

#include <gmock/gmock.h>

#include <string>

namespace Support {

template <class Exception>
auto raises(std::string const& message) {
  return testing::ThrowsMessage<Exception>(testing::StrEq(message));
}

}  // namespace Support
