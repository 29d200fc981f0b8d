// One flag of a stream adapter, as the place of a guard that sets it for a scope.
#pragma once

#include <kiv/log/StreamAdapter.h>

namespace Kiv::NboAttrLog {

/// One flag of an adapter, which it keeps alive.
struct AdapterFlag {
  using Value = bool;
  bool get() const { return adapter->has(flag); }
  void set(bool on) const { adapter->set(flag, on); }

  Ptr<StreamAdapter> adapter;
  StreamAdapter::Flag flag;
};

/// The same, for a flag that is known where the guard is written.
template <StreamAdapter::Flag flag>
struct AdapterFlagOf {
  using Value = bool;
  bool get() const { return adapter->has(flag); }
  void set(bool on) const { adapter->set(flag, on); }

  Ptr<StreamAdapter> adapter;
};

/// The same, for an adapter that somebody else holds for as long as the flag is set. Without an
/// adapter it sets nothing.
struct HeldAdapterFlag {
  using Value = bool;
  void set(bool on) const {
    if (adapter) adapter->set(flag, on);
  }

  StreamAdapter* adapter;
  StreamAdapter::Flag flag;
};

}  // namespace Kiv::NboAttrLog
