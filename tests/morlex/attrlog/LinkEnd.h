// One end of a link without a socket, on which a test sets up adapters by hand.
#pragma once

#include <kiv/log/Demuxer.h>
#include <kiv/log/EntityAdapter.h>
#include <kiv/log/LinkRecords.h>
#include <support/Records.h>

#include <algorithm>

namespace TestSupport {

using Adapter = Kiv::Entity::KivNboAttrLogSa;
using Ids = std::vector<int>;

/// Makes the one record in `bytes` the current one of `in`, and returns its header.
inline Kiv::NboAttrLog::MsgHeader load(Kiv::NboAttrLog::In& in, std::string const& bytes) {
  std::ranges::copy(bytes, in.freeSpace().begin());
  in.received(bytes.size());
  Kiv::NboAttrLog::MsgHeader header;
  in.nextRecord(header);
  return header;
}

struct LinkEnd {
  LinkEnd() { demuxer->open(false); }

  /// An adapter that the peer knows, and that owes nothing. The first has the id 3.
  Kiv::Ptr<Adapter> stream(Kiv::Ptr<Kiv::LoggedEntity> const& entity,
                           std::uint32_t flags = 0) const {
    Kiv::Ptr<Adapter> const adapter =
        entity->kivNboAttrLogSaIs(flags | Adapter::weakNotifier, 1, out, nullptr);
    adapter->kivOnInit();
    adapter->announcedAs(Adapter::Role::root);
    return adapter;
  }

  void receive(std::string const& bytes) const { linkRecords.receive(load(*demuxer->in(), bytes)); }

  /// Writes records for no entity until exactly so much of the output is free.
  void leaveFree(std::size_t bytes) const {
    while (out->freeBytes() > bytes) writeRecord(out, {});
    out->sent(bytes - out->freeBytes());
    filler = out->unsent().size();
  }

  /// Empties the output, and returns the attribute ids of the records that were in it, but for
  /// the acknowledgements that a received record makes due, which the two-writer tests look at.
  Ids sent() const {
    out->sent(std::exchange(filler, 0));
    Ids ids;
    for (Record const& each : records(std::string(out->unsent().begin(), out->unsent().end()))) {
      if (!isAck(each)) ids.push_back(each.attribute);
    }
    out->sent(out->unsent().size());
    return ids;
  }

  Ids flowOut() const {
    demuxer->runFlowOuts();
    return sent();
  }

  Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demuxer = Kiv::make<Kiv::NboAttrLog::Demuxer>(0x10000);
  Kiv::Ptr<Kiv::NboAttrLog::Out> out = demuxer->out();
  /// What a link would hand the records to.
  mutable Kiv::NboAttrLog::Mounts mounts{*demuxer};
  mutable Kiv::NboAttrLog::LinkRecords linkRecords{*demuxer, mounts};
  mutable std::size_t filler = 0;
};

}  // namespace TestSupport
