// The whole of a daemon's event loop, as far as a link needs one.
#pragma once

#include <kiv/log/Link.h>
#include <poll.h>

#include <stdexcept>

/// Serves `link` until `done()` holds, and then returns true; or until the link closes.
template <class Condition>
bool serve(Kiv::NboAttrLog::Link& link, Condition const& done) {
  for (;;) {
    while (link.pump()) {
    }
    if (done()) return true;
    if (!link.isOpen()) return false;

    pollfd socket{link.fd(), static_cast<short>(link.wantsWrite() ? POLLIN | POLLOUT : POLLIN), 0};
    constexpr int patienceMs = 10'000;
    if (::poll(&socket, 1, patienceMs) == 0) throw std::runtime_error("the peer has gone quiet");
  }
}
