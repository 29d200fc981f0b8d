// The link's own records: the greeting, the requests for roots and their mounts, the orphans that
// either end announces, the releases of ids and the goodbye. Each is laid out here, whichever part
// of the link sends it, and goes through the one switch here as it arrives.
#pragma once

#include <kiv/log/Mounts.h>

#include <cstdint>

namespace Kiv::NboAttrLog {

class LinkRecords {
 public:
  LinkRecords(Demuxer& demuxer, Mounts& mounts);

  /// Writes the greeting, which the peer waits for before any other record.
  void greet();

  /// Acts on a record of the link, or passes that of an entity to the demultiplexer. Raises if it
  /// is bad. Inline, so that an entity's record goes from the loop that reads it to its adapter.
  void receive(MsgHeader const& header) {
    bool const mayBeLinks =
        header.entityId == linkEntityId || demuxer_.demuxState() == Demuxer::stateGreeting;
    if (mayBeLinks && receiveOfLink(header)) [[unlikely]] {
      return;
    }
    demuxer_.deliver(header);
    if (header.attributeId == syncModeAttrId) mounts_.syncModeReceived(header.entityId);
  }
  /// Writes why this end is closing.
  void sayGoodbye();

  /// Asks for the peer's root `name`. `moreFollow` says whether the requests that go out together
  /// go on after this one. `token` names the link on which this end mirrored the root before, by
  /// the peer's nonce there, or is 0.
  static void writeMountRequest(Ptr<Out> const& out, String8 const& name, bool moreFollow,
                                std::uint64_t token);
  /// Mounts the root `name`, of `type`, under `id`. `received` is how many records this end
  /// received on the link that the request named, or 0. `peerMayWrite` says whether the peer may
  /// change the root and what it holds.
  static void writeMount(Ptr<Out> const& out, String8 const& name, TypeId const& type, EntityId id,
                         std::uint64_t received, bool peerMayWrite);
  /// Tells the peer, before the mount that resumes the fallen link of the lineage `token`, that
  /// this end dropped its record `number` there, for naming an id that it had released.
  static void writeDropped(Ptr<Out> const& out, std::uint64_t token, std::uint64_t number);
  /// Asks the peer how many of this end's records it received on the fallen link of the lineage
  /// `token`, which a request of ours need not name.
  static void writeCountRequest(Ptr<Out> const& out, std::uint64_t token);
  /// Answers that: `received` records, or 0 for a link that this end does not know.
  static void writeCount(Ptr<Out> const& out, std::uint64_t token, std::uint64_t received);
  /// Lets the peer know that this end has let go of `id`.
  static void writeRelease(Ptr<Out> const& out, EntityId id);
  /// Tells the peer, before the mount or the count that resumes the fallen link of the lineage
  /// `token`, that this end released `id` there and that the peer had not acknowledged the release
  /// when the link fell: it may never have arrived.
  static void writeLostRelease(Ptr<Out> const& out, std::uint64_t token, EntityId id);
  /// Tells the peer that the orphan which this end announces next had `id` on the fallen link of
  /// the lineage `token`: the publisher's nonce there.
  static void writeEarlierId(Ptr<Out> const& out, std::uint64_t token, EntityId id);
  /// Announces an orphan of `type`, named `name`, under the id of its `adapter`, which it reads
  /// last. `writeArguments` writes what else its constructor takes, which only its adapter knows.
  template <class WriteArguments>
  static void writeOrphan(Ptr<Out> const& out, TypeId const& type, String8 const& name,
                          StreamAdapter const& adapter, WriteArguments const& writeArguments);

 private:
  /// Acts on a record of the link's own, and says whether it was one. Raises for any record before
  /// the greeting but the greeting.
  bool receiveOfLink(MsgHeader const& header);
  void receiveHello(In& in);
  void receiveAck();

  Demuxer& demuxer_;
  Mounts& mounts_;
  std::uint64_t nonce_;
};

template <class WriteArguments>
void LinkRecords::writeOrphan(Ptr<Out> const& out, TypeId const& type, String8 const& name,
                              StreamAdapter const& adapter, WriteArguments const& writeArguments) {
  out->nextHeaderIs({linkEntityId, orphanAttrId});
  out << Out::transactOpen;
  out->currentPayloadSectionIs(Out::typeSection);
  out << type;
  out->currentPayloadSectionIs(Out::argumentSection);
  out << name;
  writeArguments();
  out->currentPayloadSectionIs(Out::idSection);
  out << adapter.entityId() << Out::transactClose;
}

}  // namespace Kiv::NboAttrLog
