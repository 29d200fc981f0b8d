// What one end of a link holds at most for its peer, whatever the peer sends. Each bound closes
// the link once the peer passes it, with a goodbye that names it; docs/wire-format.md gives the
// figures under "Errors". Within them, what a peer that may only read can make this end hold is
// small and fixed.
#pragma once

#include <cstddef>

namespace Kiv::NboAttrLog::Bounds {

/// The longest name of a root, in bytes, that either end publishes or asks for.
constexpr std::size_t longestName = 1024;
/// The most of a goodbye's reason, in bytes, that either end sends, or keeps of the peer's.
constexpr std::size_t longestReason = 1024;
/// The most requests that may wait, at once, for names that this end does not publish.
constexpr std::size_t mostWaitingRequests = 64;
/// The longest text, in bytes, that a piece may announce.
constexpr std::size_t longestText = std::size_t{16} << 20;
/// The most that the texts which have begun to arrive and are not whole yet count together: each
/// the length that its first piece announced, and `unfinishedTextCost` for keeping it apart.
constexpr std::size_t mostUnfinishedTextBytes = 2 * longestText;
constexpr std::size_t unfinishedTextCost = 128;
/// The most orphans that the peer announced and that no record of its own has referred to yet.
constexpr std::size_t mostUnreferredOrphans = 1024;
/// The most ids that the peer announced for entities that this end did not make, since their
/// arguments named what it had released. It drops what names them until the link closes.
constexpr std::size_t mostUnbornIds = 1024;
/// The most earlier ids that may come before one orphan record.
constexpr std::size_t mostEarlierIds = 32;
/// The most records of one fallen link that a mount may say were dropped, each in a record of its
/// own before the mount. An end that dropped more says so of the first of them, and counts none
/// from there on.
constexpr std::size_t mostDroppedRecords = 256;
/// The most children that this end keeps noting for after it gave way on crossings of orphans that
/// held them, until the peer brings them back; the oldest goes first.
constexpr std::size_t mostStandIns = 1024;
/// The most releases of its own that this end keeps, on one link, while the peer has not
/// acknowledged them, to name on a new link should this one fall; the oldest goes first. A peer
/// that acknowledges what it receives keeps them to what one round trip carries, and one that
/// never does writes nothing that a lost release could leave stale.
constexpr std::size_t mostUnacknowledgedReleases = 1024;

}  // namespace Kiv::NboAttrLog::Bounds
