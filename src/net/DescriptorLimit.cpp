/*
 * Lifts the soft open-file limit to the hard limit with getrlimit and setrlimit.
 */
#include "net/DescriptorLimit.h"

#include <sys/resource.h>

namespace kv {

long RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // An unlimited limit also reports -1; a refused raise reports the old soft limit.
  return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
}

}  // namespace kv
