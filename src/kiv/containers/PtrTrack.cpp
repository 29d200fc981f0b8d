#include <kiv/containers/PtrTrack.h>

#include <mutex>
#include <unordered_set>

namespace Kiv {

bool ptrifTrackOn_ = false;

namespace {

struct Census {
  std::mutex mutex;
  std::unordered_set<void const*> objects;
};

// Never destroyed: counted objects may die in any static destructor.
Census& census() {
  static auto* const instance = new Census;
  return *instance;
}

}  // namespace

void PtrTrack::ptrifIs(void const* object) {
  std::scoped_lock const lock(census().mutex);
  census().objects.insert(object);
}

void PtrTrack::ptrifDel(void const* object) {
  std::scoped_lock const lock(census().mutex);
  census().objects.erase(object);
}

std::size_t PtrTrack::ptrifs() {
  std::scoped_lock const lock(census().mutex);
  return census().objects.size();
}

}  // namespace Kiv
