/*
 * Runs one end of a link in bounded rounds, with `Link` as a thin front over a shared `End`. A
 * round reads the socket into the demuxer's input and hands whole records on, lets the mounts and
 * stream adapters write to the output, then sends what the socket takes. A failure closes the
 * demuxer, which the other steps check through `isOpen`. The round that finds it closed then says
 * goodbye, closes the socket and dismisses the adapters.
 */
#include <kiv/log/Link.h>
#include <kiv/log/LinkRecords.h>
#include <kiv/log/Resumption.h>
#include <kiv/log/Socket.h>

namespace Kiv::NboAttrLog {

/// The state of a link. A round holds it, so that it outlasts a `Link` that a reactor destroys.
class Link::End : public PtrInterface {
 public:
  End(int fd, Options options)
      : socket(fd),
        demuxer(make<Demuxer>(options.outputBytes)),
        mounts(*demuxer),
        records(*demuxer, mounts) {
    // Checked once the socket member holds the descriptor, so a raise here still closes it. The
    // default of 256 KiB passes; 100 KiB raises.
    if (options.outputBytes < 2 * maxRecordSize) {
      throwRangeException("a link's output must hold at least 128 KiB");
    }
    demuxer->out()->peerNameIs(format("socket %d", fd));
    records.greet();
  }

  bool isOpen() const { return demuxer->demuxState() != Demuxer::stateClosed; }

  bool pump() {
    // A reactor that calls back in during a round gets false, as does a host once the socket is
    // closed.
    if (isBusy_ || socket.fd() < 0) return false;
    isBusy_ = true;
    bool const worked = round();
    if (!isOpen()) shutDown();
    isBusy_ = false;
    // A link that fails without moving a byte still reports true once; the next call finds no
    // socket and returns false.
    return worked || !isOpen();
  }

  void abandon() {
    demuxer->fail("the link was destroyed");
    socket.close();
    // Inside a round the teardown is left to `pump`, since frames further up still use the mounts
    // and adapters. With the socket already closed, it sends no goodbye.
    if (!isBusy_) shutDown();
  }

  // The order matters: the mounts and records are built on the demuxer.
  Socket socket;
  Ptr<Demuxer> demuxer;
  Mounts mounts;
  LinkRecords records;

 private:
  bool round() noexcept {
    try {
      bool worked = isOpen() && receive();
      if (isOpen() && mounts.hasWork()) {
        mounts.work();
        worked = true;
      }
      worked |= demuxer->runFlowOuts();
      // A peer that waits on our acknowledgement may have nothing else to wait for.
      demuxer->out()->flushAck();
      // `send` stands first so that earlier work cannot short-circuit it.
      return (isOpen() && send()) || worked;
    } catch (...) {
      demuxer->fail(currentExceptionMessage());
      return true;
    }
  }

  bool receive() {
    In& in = *demuxer->in();
    auto const [bytes, failure] = socket.receive(in.freeSpace());
    if (!failure.empty()) demuxer->fail(failure);
    in.received(bytes);

    // Declared outside the try so that the handler can name the record that failed.
    MsgHeader header;
    try {
      while (isOpen() && in.nextRecord(header)) records.receive(header);
    } catch (...) {
      demuxer->fail("refused " + subjectOf(header) + ": " + currentExceptionMessage());
    }
    // Part of a record counts as work too.
    return bytes != 0;
  }

  String8 subjectOf(MsgHeader const& header) const {
    if (header.entityId == EntityId()) return "the input";
    if (header.entityId == linkEntityId) return format("record %d of the link", header.attributeId);
    StreamAdapter const* const adapter = demuxer->reactor(header.entityId);
    if (!adapter) return "a record for " + Kiv::describe(header.entityId);
    return "a record for " + describe(adapter->loggedEntity(), header.attributeId);
  }

  bool send() {
    Out& out = *demuxer->out();
    if (out.unsent().empty()) return false;
    auto const [bytes, failure] = socket.send(out.unsent());
    out.sent(bytes);
    // What the peer wrote before it went is still good, and may say why. Reading finds the end.
    if (!failure.empty() && !receive()) demuxer->fail(failure);
    return bytes != 0 || !failure.empty();
  }

  void shutDown() {
    if (socket.fd() >= 0) {
      records.sayGoodbye();
      // One attempt only: what the socket does not take is dropped.
      socket.send(demuxer->out()->unsent());
      socket.close();
    }
    if (demuxer->out()->arbiter().isUpstream()) {
      Resumption::mountedRootsWere(demuxer->ownNonce(), mounts.mountedPublished());
    }
    // The lineages come from the mounts, so `clear` must follow.
    demuxer->dismissAdapters(mounts.namedLineages(true), mounts.namedLineages(false));
    mounts.clear();
  }

  bool isBusy_ = false;
};

Link::Link(int socket, Options options) : end_(make<End>(socket, options)) {}

Link::~Link() { end_->abandon(); }

void Link::publish(String8 const& name, Ptr<Entity> const& entity, Access access) {
  end_->mounts.publish(name, entity, access);
}

void Link::mirror(String8 const& name, Ptr<Entity> const& entity) {
  end_->mounts.mirror(name, entity);
}

void Link::resync() { end_->demuxer->resync(); }

bool Link::isComplete(String8 const& name) const { return end_->mounts.isComplete(name); }

void Link::notifieeIs(Ptr<Notifiee> const& notifiee) { end_->mounts.notifieeIs(notifiee); }

void Link::notifieeDel(Ptr<Notifiee> const& notifiee) { end_->mounts.notifieeDel(notifiee); }

// The temporary pointer keeps the `End` alive until the call returns, even if a reactor destroys
// this `Link`.
bool Link::pump() { return Ptr<End>(end_)->pump(); }

int Link::fd() const { return end_->socket.fd(); }

bool Link::wantsWrite() const {
  // A link that failed inside a mutator needs one more round to tell the peer and shut down.
  if (!isOpen()) return fd() >= 0;
  Demuxer const& demuxer = *end_->demuxer;
  // Pending work counts even with nothing unsent, because a writable socket wakes the host to pump
  // again.
  return !demuxer.out()->unsent().empty() || demuxer.hasFlowOutWork() || end_->mounts.hasWork();
}

bool Link::isOpen() const { return end_->isOpen(); }

std::string Link::error() const { return end_->demuxer->error().str(); }

std::uint64_t Link::unknownEnums() const { return end_->demuxer->unknownEnums(); }

Link::Held Link::held() const {
  Demuxer& demuxer = *end_->demuxer;
  return {.waitingRequests = end_->mounts.waitingRequests(),
          .unfinishedTextBytes = demuxer.flowIns().heldBytes(),
          .unreferredOrphans = demuxer.unreferredOrphans(),
          .unbornIds = demuxer.unbornIds(),
          .earlierIds = demuxer.earlierIdsHeld()};
}

}  // namespace Kiv::NboAttrLog
