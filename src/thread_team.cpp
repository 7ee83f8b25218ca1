#include "floating_point.h"

#include "thread_team.h"

#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace borvik {

int available_cores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1) return n;
  }
#endif
#ifdef _OPENMP
  const int procs = omp_get_num_procs();
  if (procs >= 1) return procs;
#endif
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware >= 1 ? static_cast<int>(hardware) : 1;
}

bool built_with_openmp() {
#ifdef _OPENMP
  return true;
#else
  return false;
#endif
}

}  // namespace borvik
