#include <kiv/log/Demuxer.h>
#include <kiv/log/DemuxerManager.h>
#include <kiv/log/EntityAdapter.h>

namespace Kiv {
namespace NboAttrLog {

void DemuxerManager::demuxerIs(Demuxer& demuxer) {
  std::scoped_lock const lock(mutex_);
  demuxers_.push_back(&demuxer);
}

void DemuxerManager::demuxerDel(Demuxer& demuxer) {
  std::scoped_lock const lock(mutex_);
  std::erase(demuxers_, &demuxer);
}

DemuxerManager::NboDemuxerIterator DemuxerManager::nboDemuxerIterator(LoggedEntity const& entity) {
  std::scoped_lock const lock(mutex_);
  NboDemuxerIterator streaming;
  for (Demuxer* const demuxer : demuxers_) {
    for (auto const* each = entity.firstStreamAdapter(); each; each = each->nextOfEntity()) {
      if (each->streamDemuxer() == demuxer) {
        streaming.emplace_back(demuxer);
        break;
      }
    }
  }
  return streaming;
}

}  // namespace NboAttrLog

NboAttrLog::DemuxerManager* globalNboAttrLogDemuxerManager() {
  // Never destroyed: a link may end in any static destructor.
  static auto* const manager = new NboAttrLog::DemuxerManager;
  return manager;
}

}  // namespace Kiv
