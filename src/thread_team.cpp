#include "floating_point.h"

#include "thread_team.h"

#include <atomic>
#include <thread>

#ifdef _OPENMP
#include <omp.h>
#endif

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

namespace {

// The loop of the parallel region running now. R's thread stores it with
// release ordering before the region starts and every thread loads it with
// acquire ordering, so that what R's thread wrote before the loop is seen
// to happen before the loop's work: the region itself shares no variable
// (OpenMP would pass shared ones in a block whose hand-over only its
// runtime's own barriers order). Loops never nest and only R's thread
// starts them, so one pointer serves the process.
std::atomic<const detail::parallel_loop*> current_loop{nullptr};

#ifdef _OPENMP
void run_current_loop() {
  const detail::parallel_loop* loop =
      current_loop.load(std::memory_order_acquire);
  loop->body(loop->loop, static_cast<unsigned>(omp_get_thread_num()),
             static_cast<unsigned>(omp_get_num_threads()));
}
#endif

}  // namespace

void detail::run_parallel(const parallel_loop& loop, unsigned threads) {
#ifdef _OPENMP
  current_loop.store(&loop, std::memory_order_release);
#pragma omp parallel num_threads(threads)
  run_current_loop();
  current_loop.store(nullptr, std::memory_order_relaxed);
#else
  (void)threads;
  loop.body(loop.loop, 0, 1);
#endif
}

}  // namespace borvik
