#include <kiv/containers/PtrInterface.h>
#include <kiv/containers/PtrTrack.h>

#include <new>

namespace Kiv {

bool VFPtrInterface::enableThreadSafePointers = false;

void PtrInterface::operator delete(void* object, std::size_t /*size*/) noexcept {
  ::operator delete(object);
}

void* PtrInterface::operator new(std::size_t size) { return ::operator new(size); }

unsigned PtrInterface::auditErrors(unsigned level) const {
  return static_cast<int>(level) < 0 ? 0 : kivAuditErrors(level);
}

void PtrInterface::referencesLeak() const {
  referencesInc();
  if (ptrifTrackOn_) PtrTrack::ptrifDel(this);
}

std::uint32_t PtrInterface::referencesDecAtomically() const {
  std::uint32_t const remaining = countDown();
  if (remaining == 0) handleZeroRef();
  return remaining;
}

void PtrInterface::handleZeroRef() const noexcept {
  bitIs(dyingBit, true);
  const_cast<PtrInterface*>(this)->zeroReferencesIs(true);
  if (references() != 0) {
    bitIs(dyingBit, false);
    return;
  }
  delete this;
}

}  // namespace Kiv
