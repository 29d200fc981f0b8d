// A census of the living counted objects, for hunting leaks.
#pragma once

#include <cstddef>

namespace Kiv {

/// While set, every `PtrInterface` is entered in the census at birth and struck off at death.
extern bool ptrifTrackOn_;

namespace PtrTrack {

void ptrifIs(void const* object);
void ptrifDel(void const* object);

/// The number of tracked objects that are alive and not leaked on purpose.
std::size_t ptrifs();

}  // namespace PtrTrack
}  // namespace Kiv
