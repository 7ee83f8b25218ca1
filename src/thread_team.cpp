#include "floating_point.h"

#include "thread_team.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#ifdef __linux__
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace borvik {

namespace {

#ifdef _OPENMP
// The processors of the OpenMP runtime's places. With OMP_PROC_BIND set the
// runtime pins the process's first thread to its first place as it starts
// (before any package is loaded, when R itself links it), so the process's
// affinity then shows one processor; the places were made from the affinity
// before that pinning. 0 without binding or without places.
int processors_of_places() {
  if (omp_get_proc_bind() == omp_proc_bind_false) return 0;
  const int places = omp_get_num_places();
  if (places < 1) return 0;
#ifdef __linux__
  cpu_set_t seen;
  CPU_ZERO(&seen);
  std::vector<int> ids;
  for (int p = 0; p < places; ++p) {
    const int n = omp_get_place_num_procs(p);
    if (n < 1) continue;
    ids.assign(static_cast<std::size_t>(n), -1);
    omp_get_place_proc_ids(p, ids.data());
    for (int id : ids) {
      if (id >= 0 && id < CPU_SETSIZE) CPU_SET(id, &seen);
    }
  }
  return CPU_COUNT(&seen);
#else
  int total = 0;
  for (int p = 0; p < places; ++p) total += omp_get_place_num_procs(p);
  return total;
#endif
}
#endif

}  // namespace

int available_cores() {
#ifdef _OPENMP
  const int placed = processors_of_places();
  if (placed >= 1) return placed;
#endif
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

namespace {

#ifdef _OPENMP
// The stack size the OpenMP runtime gives its threads: OMP_STACKSIZE (a
// number with an optional B, K, M or G, kilobytes without), else
// GOMP_STACKSIZE (kilobytes), else 0 for the system's default.
std::size_t runtime_stack_bytes() {
  const char* text = std::getenv("OMP_STACKSIZE");
  std::size_t unit = 1024;
  if (text == nullptr) text = std::getenv("GOMP_STACKSIZE");
  if (text == nullptr) return 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (end == text) return 0;
  while (*end == ' ') ++end;
  switch (*end) {
    case 'b': case 'B': unit = 1; break;
    case 'm': case 'M': unit = 1024 * 1024; break;
    case 'g': case 'G': unit = 1024 * 1024 * 1024; break;
    default: break;
  }
  return static_cast<std::size_t>(n) * unit;
}

// Threads that wait at a gate until it opens, so that all of them exist at
// once. Each notes its kernel thread id first.
struct probe_gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};

struct probe_thread {
  probe_gate* gate;
  long id = -1;  // the kernel's id of the thread, where it tells
};

void* wait_at_gate(void* arg) {
  probe_thread& me = *static_cast<probe_thread*>(arg);
#ifdef __linux__
  me.id = static_cast<long>(syscall(SYS_gettid));
#endif
  std::unique_lock<std::mutex> lock(me.gate->mutex);
  me.gate->opened.wait(lock, [&] { return me.gate->open; });
  return nullptr;
}

// Waits (at most about 0.1 s) until the kernel no longer lists the joined
// `threads` as threads of this process. The kernel wakes a joiner as the
// thread leaves its memory, a little before it takes the thread off the
// process's list and off the count that limits processes: the runtime
// creating its threads in that moment would fail and end the process.
void wait_until_released(const std::vector<probe_thread>& threads) {
#ifdef __linux__
  const timespec pause = {0, 50000};  // 0.05 ms
  int tries = 2000;
  char path[64];
  for (const probe_thread& t : threads) {
    if (t.id < 0) continue;
    std::snprintf(path, sizeof path, "/proc/self/task/%ld", t.id);
    while (tries > 0 && access(path, F_OK) == 0) {
      nanosleep(&pause, nullptr);
      --tries;
    }
  }
#else
  (void)threads;
#endif
}

// How many of `wanted` threads, each with the runtime's stack, the system
// lets this process hold at once now, besides those it holds already:
// creates them, then lets them end, and returns once the system has let
// them go. A limit on processes (RLIMIT_NPROC, a control group's pids.max)
// or on the address space (ulimit -v) shows as a failed creation.
int creatable_threads(int wanted) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  const std::size_t stack = runtime_stack_bytes();
  if (stack > 0) pthread_attr_setstacksize(&attr, stack);
  probe_gate gate;
  std::vector<probe_thread> threads(static_cast<std::size_t>(wanted));
  std::vector<pthread_t> made;
  made.reserve(static_cast<std::size_t>(wanted));
  for (int i = 0; i < wanted; ++i) {
    pthread_t thread;
    threads[made.size()].gate = &gate;
    if (pthread_create(&thread, &attr, wait_at_gate, &threads[made.size()]) != 0) break;
    made.push_back(thread);
  }
  pthread_attr_destroy(&attr);
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
  }
  gate.opened.notify_all();
  for (pthread_t thread : made) pthread_join(thread, nullptr);
  threads.resize(made.size());
  wait_until_released(threads);
  return static_cast<int>(made.size());
}
#endif

}  // namespace

int usable_threads(int requested) {
#ifdef _OPENMP
  if (requested <= 1) return 1;
  const int wanted = std::min(requested, available_cores());
  if (wanted <= 1) return 1;
  // Room for the team's other threads and two more: the runtime keeps its
  // threads after the loop, and the process must still be able to start a
  // shell that starts a command (system(), and R's own removal of its
  // temporary directory as it exits). The runtime creates its threads after
  // the probe's have gone, and anything else in the process may want one
  // meanwhile.
  const int made = creatable_threads(wanted + 1);
  return std::max(1, std::min(wanted, made - 1));
#else
  (void)requested;
  return 1;
#endif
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
