// Keeps a mirrored group right although the mirror recomputes it.
#pragma once

#include <kiv/log/ValueCodec.h>
#include <morlex/model/PymControllerStatusAttr.h>

// Nothing here is for a host, so nothing is exported.
#pragma GCC visibility push(hidden)

namespace Hardware::Morlex::AttrLog {

/// Follows each record of a member's presence, written or applied. Where this end arbitrates the
/// group, the group's own values go after it, which the peer takes over its own recomputation.
void resendGroupPresence(Kiv::NboAttrLog::Adapter& member);

/// Precedes each received presence of the member that is applied: where the peer arbitrates the
/// group, keeps what the group held of each value that holds a write of this end's that the peer
/// has not acknowledged, which `resendGroupPresence` then puts back over the recomputation.
void keepOwnGroupWrites(Kiv::NboAttrLog::Adapter& member);

/// Whether a received presence of the member that equals the one it holds recomputes the group all
/// the same, as any presence that the member is given does. It does where the peer alone writes.
bool recomputesGroupPresence(Kiv::NboAttrLog::Adapter& member);

/// What follows each record of the attribute `A`, if anything.
template <class A>
constexpr Kiv::NboAttrLog::Sequel sequelOf{};

// Hidden by name: the pragma leaves a specialization as visible as its template, and the codec of
// the attribute, whose type names it, would be exported with it.
template <>
[[gnu::visibility("hidden")]] inline constexpr Kiv::NboAttrLog::Sequel
    sequelOf<PymControllerStatus::Attr::ModulePresent>{
        &resendGroupPresence, &recomputesGroupPresence, &keepOwnGroupWrites};

}  // namespace Hardware::Morlex::AttrLog

#pragma GCC visibility pop
