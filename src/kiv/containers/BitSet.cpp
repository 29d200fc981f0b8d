/*
 * Ends the process on a broken precondition, after printing the coordinates the caller passed.
 */
#include <kiv/containers/BitSet.h>

#include <cstdio>
#include <cstdlib>

namespace Kiv {

void assertionFailed(char const* condition, char const* file, int line) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace Kiv
