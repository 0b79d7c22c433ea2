#include "vyrdescriptorbudget.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <sys/resource.h>

namespace descriptorBudget {

namespace {
std::atomic<int> held{0};
} // namespace

int capacity() {
  static const int streamsShare = [] {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > rlim_t(INT_MAX))
      return INT_MAX;
    const int soft = int(limit.rlim_cur);
    return std::max(0, soft - std::max(32, soft / 8));
  }();
  return streamsShare;
}

bool reserve(int count) {
  int now = held.load(std::memory_order_relaxed);
  do {
    if (now > capacity() - count)
      return false;
  } while (!held.compare_exchange_weak(now, now + count, std::memory_order_relaxed));
  return true;
}

void release(int count) { held.fetch_sub(count, std::memory_order_relaxed); }

} // namespace descriptorBudget
