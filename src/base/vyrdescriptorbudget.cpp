#include "vyrdescriptorbudget.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <sys/resource.h>

namespace descriptorBudget {

namespace {
std::atomic<int> held{0};

bool take(int count, int limit) {
  int now = held.load(std::memory_order_relaxed);
  do {
    if (now > limit - count)
      return false;
  } while (!held.compare_exchange_weak(now, now + count, std::memory_order_relaxed));
  return true;
}
} // namespace

int capacity() {
  static const int share = [] {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > rlim_t(INT_MAX))
      return INT_MAX;
    const int soft = int(limit.rlim_cur);
    return std::max(0, soft - std::max(32, soft / 8));
  }();
  return share;
}

bool reserve(int count) {
  const int share = capacity();
  return take(count, share - std::max(4, share / 8));
}

bool reserveClient() { return take(1, capacity()); }

void release(int count) { held.fetch_sub(count, std::memory_order_relaxed); }

} // namespace descriptorBudget
