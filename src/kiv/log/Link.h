// Mirrors entities between two processes over one stream socket.
#pragma once

#include <kiv/containers/Ptr.h>
#include <kiv/containers/String8.h>
#include <kiv/log/LogExceptions.h>
#include <kiv/object/Entity.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Kiv::NboAttrLog {

/// What the peer may do to an entity that is published to it.
enum class Access { readOnly, readWrite };

struct LinkOptions {
  /// How much output may wait for the socket. Beyond that a change only leaves a mark, and the
  /// latest value follows when there is room. At least 128 KiB.
  std::size_t outputBytes = std::size_t{256} * 1024;
};

/// One end of an attribute log. It starts no thread and owns no loop: the host polls `fd()` and
/// calls `pump()`, on the thread that works on the link's entities.
///
/// A link never leaves a mirror wrong in silence. Whatever it cannot send or accept closes it with
/// an `error()`, and its entities keep their last whole values. To reconnect, make a new link.
class Link {
 public:
  using Access = NboAttrLog::Access;
  using Options = LinkOptions;

  /// Hears of what happens to the link's mirrors as wholes. Its hooks run inside `pump()`, and may
  /// do anything that a reactor of an entity may.
  class Notifiee : public PtrInterface {
   public:
    /// All that the peer sends of `name` when it sends it whole has arrived: at first, and again
    /// each time `isComplete` turns true after the peer said that the mirror was not whole, by the
    /// beginning of a resynchronization or otherwise.
    virtual void onComplete(String8 const& /*name*/) {}
  };

  /// Takes over a connected stream socket, and closes it in the end, also when it raises a
  /// `RangeException` for bad options.
  explicit Link(int socket, Options options = {});
  Link(Link const&) = delete;
  Link& operator=(Link const&) = delete;
  /// Sends nothing more. A reactor may destroy the link even from inside `pump()`.
  ~Link();

  /// Sends `entity` whole once the peer asks for `name`, and then each change.
  ///
  /// This and `mirror` hold the entity until the link closes. They raise a `RangeException` if it
  /// is null or cannot be mirrored, and a `NameInUseException` if they were given `name` before.
  /// An entity can have only one place on a link: not two names, nor a name and a streamed owner.
  void publish(String8 const& name, Ptr<Entity> const& entity, Access access = Access::readOnly);

  /// Makes `entity`, which may be empty or stale, follow what the peer publishes as `name`.
  /// Unless the peer allows changes, a change to the mirror or to anything in it raises a
  /// `ReadOnlyException` from the mutator, after the value was stored but before the link or the
  /// entity's other reactors heard of it. Nothing goes out, and the mirror keeps that value until
  /// the peer sends it again.
  void mirror(String8 const& name, Ptr<Entity> const& entity);

  /// Sends everything that is published again.
  void resync();

  /// Whether the mirror `name` holds the whole of what the peer publishes under that name: its
  /// first transfer has arrived, and no resynchronization of it is under way. Changes may still be
  /// on their way, as at any time. It stays as it was when the link closes. Raises a
  /// `RangeException` for a name that was not given to `mirror`.
  bool isComplete(String8 const& name) const;
  /// The link holds `notifiee` until `notifieeDel`, or until it is destroyed.
  void notifieeIs(Ptr<Notifiee> const& notifiee);
  void notifieeDel(Ptr<Notifiee> const& notifiee);

  /// One bounded round of reading, applying and writing, which never blocks. Returns false if there
  /// was nothing to do until the socket is ready. A call from inside a round does nothing.
  bool pump();

  /// The socket to poll for reading; -1 once the link is closed.
  int fd() const;
  /// Whether to poll it for writing too.
  bool wantsWrite() const;

  bool isOpen() const;
  /// Why the link closed; empty while it is open.
  std::string error() const;

  /// How many numbers have arrived that name no enumerator. They are stored as they came.
  std::uint64_t unknownEnums() const;

  /// What the link holds for the peer that only the peer can let go of. Each has a bound, and the
  /// peer that passes it is refused; `docs/wire-format.md` gives the figures under "Errors".
  struct Held {
    /// The peer's requests that wait for a name that this end does not publish.
    std::size_t waitingRequests = 0;
    /// What the texts that have begun to arrive and are not whole yet count against their bound:
    /// each the length that it announced, and a fixed cost besides.
    std::size_t unfinishedTextBytes = 0;
    /// The orphans that the peer announced and that none of its records has referred to since.
    std::size_t unreferredOrphans = 0;
    /// The ids that the peer gave entities which this end did not make, since their arguments
    /// named what it had released.
    std::size_t unbornIds = 0;
    /// The earlier ids that have come since the peer's last orphan record.
    std::size_t earlierIds = 0;
  };
  Held held() const;

 private:
  class End;

  Ptr<End> end_;
};

}  // namespace Kiv::NboAttrLog
