// The register of the process's demultiplexers.
#pragma once

#include <kiv/containers/Ptr.h>

#include <mutex>
#include <vector>

namespace Kiv {

class LoggedEntity;

namespace NboAttrLog {

class Demuxer;

/// Any thread may use it. It holds no demultiplexer; each enters and leaves by itself.
class DemuxerManager {
 public:
  using NboDemuxerIterator = std::vector<Ptr<Demuxer>>;

  void demuxerIs(Demuxer& demuxer);
  void demuxerDel(Demuxer& demuxer);

  /// Those that stream `entity` through one of its adapters, switched on or off, oldest first. Any
  /// other may be at work on another thread, so its adapters are not looked at.
  NboDemuxerIterator nboDemuxerIterator(LoggedEntity const& entity);

 private:
  std::mutex mutex_;
  std::vector<Demuxer*> demuxers_;
};

}  // namespace NboAttrLog

NboAttrLog::DemuxerManager* globalNboAttrLogDemuxerManager();

}  // namespace Kiv
