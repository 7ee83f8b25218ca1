// The engine's parallel loops: a team of OpenMP threads that share out the
// items of a loop, with R's thread among them.
//
// Rules kept here, so that no loop of the engine has to repeat them:
// - Only R's thread (thread 0, the one that entered the loop) runs the R
//   interrupt check. It does so between items and, through
//   task_context::poll(), inside long items; the other threads only watch an
//   atomic stop flag. While the others finish, R's thread keeps checking.
// - No exception leaves an OpenMP region. Each item's exception is caught
//   where it was thrown and kept with the item's position; once every thread
//   has left the loop, run(), run_beside() and run_followed() rethrow
//   (rethrow_failure()) an interrupt if there was one, else the exception of
//   the lowest failing position, as a loop run in order would have met it
//   first. Items after a failed one are skipped.
// - Nothing here or in the items allocates R objects or calls R's API on
//   another thread than R's; every buffer an item writes is allocated
//   before run() starts.
// - Hand-over between threads goes through atomics with release/acquire
//   ordering at the start and the end of every loop, besides OpenMP's own
//   barriers: the loop reaches the threads through one atomic pointer
//   (run_parallel() in thread_team.cpp, whose parallel region shares no
//   variable), and R's thread waits for an atomic count of the threads
//   done. ThreadSanitizer sees that ordering without an instrumented OpenMP
//   runtime (tools/sanitize.sh --threads), so any race it reports is one
//   between the items themselves.
//
// A serial team (the registered routine's only: src/lda_online.cpp) runs the
// items in order on R's thread, lets every exception leave at once and
// checks for an interrupt only where an item calls task_context::poll(), at
// every such call: exactly the plain loop's behaviour. Every other team is
// made with a thread count: by the package's fit entry points, by the
// inference, completion and completion-split entry points behind predict(),
// perplexity() and logLik() (src/lda_infer.cpp) and by compare_topics()'
// distances (src/topic_distances.cpp); coherence()
// (src/topic_coherence_call.cpp) makes a team of one thread for its
// throttled interrupt check alone. Without OpenMP every team is one thread.
#ifndef BORVIK_TANE_THREAD_TEAM_H
#define BORVIK_TANE_THREAD_TEAM_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace borvik {

// Something a long stretch of work calls now and then so that R can act on
// a pending interrupt; it throws to end the work.
class poller {
 public:
  virtual void operator()() const = 0;

 protected:
  ~poller() = default;
};

// For work that must not be interrupted: the team that blends lambda in the
// package's fits (lda_fit_call.cpp), so that no interrupt leaves it half
// blended.
class no_poll final : public poller {
 public:
  void operator()() const override {}
};

// The number of processors this process may run on (its CPU affinity where
// the platform tells it), at least 1.
int available_cores();

// The threads a team asked for `requested` (>= 1) threads gets: at most
// the processors this process may run on, and at most the threads the
// system lets it create at this moment less two left for the process to
// start a command with (a probe creates them and lets them end), so that a limit on processes or on the address space makes the team
// smaller instead of ending the process, as the OpenMP runtime does when it
// cannot create a thread. A limit tightened while the team works can still
// end it. 1 without OpenMP.
int usable_threads(int requested);

// Whether the package was built with OpenMP.
bool built_with_openmp();

class thread_team;

namespace detail {
// A loop as the threads of a parallel region receive it: body(loop, thread,
// team size) on each of them.
struct parallel_loop {
  void (*body)(const void* loop, unsigned thread, unsigned team_size);
  const void* loop;
};

// Runs `loop` on a team of up to `threads` threads, R's thread being
// thread 0, and returns when all of them are done; without OpenMP, on R's
// thread alone.
void run_parallel(const parallel_loop& loop, unsigned threads);
}  // namespace detail

// What an item sees of the team: its thread (0 .. team size - 1, 0 being
// R's thread) and poll(), to be called at least once per fixed-point
// iteration of a long item.
class task_context {
 public:
  unsigned thread() const { return thread_; }
  inline void poll() const;

 private:
  friend class thread_team;
  task_context(const thread_team* team, unsigned thread)
      : team_(team), thread_(thread), item_(0) {}
  const thread_team* team_;
  unsigned thread_;
  std::size_t item_;
};

class thread_team final : public poller {
 public:
  // A team of up to `threads` (>= 1) threads, as many as usable_threads()
  // allows, whose R thread runs `check`.
  thread_team(int threads, const poller& check)
      : threads_(static_cast<unsigned>(usable_threads(threads))),
        serial_(false),
        check_(&check) {
#ifndef _OPENMP
    threads_ = 1;
#endif
  }

  // The registered routine's team: items in order on R's thread,
  // exceptions leave at once, `check` runs at each poll() of an item.
  struct serial_t {};
  thread_team(serial_t, const poller& check)
      : threads_(1), serial_(true), check_(&check) {}
  // A team of the same threads as `like` whose R thread runs `check`
  // instead, made without probing the system's limits again: for a loop
  // during which R's thread must not run R code (its check does nothing).
  thread_team(const thread_team& like, const poller& check)
      : threads_(like.threads_), serial_(like.serial_), check_(&check) {}
  thread_team(const thread_team&) = delete;
  thread_team& operator=(const thread_team&) = delete;

  // The largest number of threads a loop may use: one workspace each.
  unsigned size() const { return threads_; }
  bool is_serial() const { return serial_; }

  // On R's thread outside run(): the interrupt check, at most every couple
  // of milliseconds; nothing in a serial team.
  void poll() const {
    if (!serial_ && due()) (*check_)();
  }
  // poll(), calling before_check() first when the check is due: something
  // R's thread holds that R may need while it runs code at the check (R's
  // generator, start_draws.h) goes back to R only then.
  template <typename Before>
  void poll(Before&& before_check) const {
    if (!serial_ && due()) {
      before_check();
      (*check_)();
    }
  }
  void operator()() const override { poll(); }

  // task(i, context) for i = 0 .. n - 1.
  template <typename Task>
  void run(std::size_t n, Task&& task) const {
    run_beside([] {}, n, std::forward<Task>(task));
  }

  // side() on R's thread while the other threads start on the items, then
  // R's thread joins them: work that only R's thread may do (draws from R's
  // generator) runs beside items that do not depend on it. side() polls as
  // code outside run() does (poll()); an exception from it ends the loop
  // like an interrupt, and is the one rethrown. A serial team runs side()
  // and then the items in order.
  template <typename Side, typename Task>
  void run_beside(Side&& side, std::size_t n, Task&& task) const;

  // task(i, context) for i = 0 .. n - 1 on the other threads, while R's
  // thread calls follow(i) for i = 0 .. n - 1 in order, each as soon as
  // item i is done: work that must go through the items' results in order
  // (a sum over them) runs right behind the items instead of after all of
  // them. Following ends at an item that failed or was left. A team of one
  // thread, and a serial team, run each item and then follow it.
  template <typename Task, typename Follow>
  void run_followed(std::size_t n, Task&& task, Follow&& follow) const;

 private:
  friend class task_context;
  struct stop_signal {};  // unwinds an item that is to be abandoned

  unsigned threads_;
  bool serial_;
  const poller* check_;

  // State of the loop being run; reset by start_loop() at the start of
  // every loop (run(), run_beside(), run_followed()).
  mutable std::atomic<bool> stopping_{false};
  mutable std::atomic<std::size_t> first_failure_{0};
  mutable std::exception_ptr failure_;
  mutable std::exception_ptr interrupt_;
  mutable std::mutex failure_mutex_;
  mutable std::chrono::steady_clock::time_point next_check_{};

  bool due() const {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_check_) return false;
    next_check_ = now + std::chrono::milliseconds(2);
    return true;
  }

  // R's thread only. Returns false once the team is stopping.
  bool check_on_r_thread() const {
    if (stopping_.load(std::memory_order_relaxed)) return false;
    if (!due()) return true;
    try {
      (*check_)();
      return true;
    } catch (...) {
      interrupt_ = std::current_exception();
      stopping_.store(true, std::memory_order_release);
      return false;
    }
  }

  void record_failure(std::size_t item, std::exception_ptr e) const {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    if (!failure_ || item < first_failure_.load(std::memory_order_relaxed)) {
      failure_ = e;
      first_failure_.store(item, std::memory_order_release);
    }
  }

  // Before a loop of n items: nothing stopping, nothing failed yet.
  void start_loop(std::size_t n) const {
    stopping_.store(false, std::memory_order_relaxed);
    first_failure_.store(n, std::memory_order_relaxed);
    failure_ = nullptr;
    interrupt_ = nullptr;
  }

  // After a loop: an interrupt if there was one, else the exception of the
  // lowest failing item.
  void rethrow_failure() const {
    if (interrupt_) std::rethrow_exception(interrupt_);
    if (failure_) std::rethrow_exception(failure_);
  }

  template <typename Side>
  void run_side(Side& side) const {
    try {
      side();
    } catch (...) {
      interrupt_ = std::current_exception();
      stopping_.store(true, std::memory_order_release);
    }
  }

  bool abandoned(std::size_t item) const {
    return stopping_.load(std::memory_order_acquire) ||
           item > first_failure_.load(std::memory_order_acquire);
  }

  template <typename Task>
  void run_item(std::size_t i, Task& task, task_context& context,
                std::atomic<unsigned char>* done) const {
    if (abandoned(i)) return;
    context.item_ = i;
    try {
      task(i, context);
      if (done != nullptr) done[i].store(1, std::memory_order_release);
    } catch (const stop_signal&) {
    } catch (...) {
      record_failure(i, std::current_exception());
    }
  }

  template <typename Task>
  void work(std::size_t n, Task& task, unsigned me, unsigned team_size,
            std::atomic<std::size_t>& next, std::atomic<unsigned>& finished,
            std::atomic<unsigned char>* done = nullptr) const {
    task_context context(this, me);
    for (;;) {
      if (me == 0 ? !check_on_r_thread()
                  : stopping_.load(std::memory_order_relaxed)) {
        break;
      }
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) break;
      run_item(i, task, context, done);
    }
    finished.fetch_add(1, std::memory_order_acq_rel);
    if (me == 0) wait_for_team(team_size, finished);
  }

  // R's thread goes on checking until every thread has left the loop.
  void wait_for_team(unsigned team_size,
                     const std::atomic<unsigned>& finished) const {
    while (finished.load(std::memory_order_acquire) < team_size) {
      check_on_r_thread();
      std::this_thread::yield();
    }
  }

  // R's thread: follows the items in order, and takes one itself while
  // the next to follow is still being worked on and items are left, so
  // that the loop ends however few threads the region has.
  template <typename Task, typename Follow>
  void follow_items(std::size_t n, Task& task, Follow& follow,
                    std::atomic<unsigned char>* done, unsigned team_size,
                    std::atomic<std::size_t>& next,
                    std::atomic<unsigned>& finished) const {
    task_context context(this, 0);
    for (std::size_t i = 0; i < n && check_on_r_thread();) {
      if (done[i].load(std::memory_order_acquire) != 0) {
        auto follow_item = [&] { follow(i); };
        run_side(follow_item);
        ++i;
      } else if (first_failure_.load(std::memory_order_acquire) <= i) {
        break;
      } else if (next.load(std::memory_order_relaxed) < n) {
        const std::size_t j = next.fetch_add(1, std::memory_order_relaxed);
        if (j < n) run_item(j, task, context, done);
      } else {
        std::this_thread::yield();
      }
    }
    finished.fetch_add(1, std::memory_order_acq_rel);
    wait_for_team(team_size, finished);
  }
};

inline void task_context::poll() const {
  const thread_team& team = *team_;
  if (team.serial_) {
    (*team.check_)();
    return;
  }
  const bool go_on = thread_ == 0 ? team.check_on_r_thread() : true;
  if (!go_on || team.abandoned(item_)) throw thread_team::stop_signal();
}

template <typename Side, typename Task>
void thread_team::run_beside(Side&& side, std::size_t n, Task&& task) const {
  if (serial_) {
    side();
    task_context context(this, 0);
    for (std::size_t i = 0; i < n; ++i) {
      context.item_ = i;
      task(i, context);
    }
    return;
  }
  start_loop(n);
  std::atomic<std::size_t> next(0);
  std::atomic<unsigned> finished(0);
  const unsigned wanted =
      static_cast<unsigned>(n < threads_ ? n : static_cast<std::size_t>(threads_));
  if (wanted <= 1) {
    side();
    work(n, task, 0, 1, next, finished);
  } else {
    struct loop_data {
      const thread_team* team;
      std::size_t n;
      typename std::remove_reference<Side>::type* side;
      typename std::remove_reference<Task>::type* task;
      std::atomic<std::size_t>* next;
      std::atomic<unsigned>* finished;
    } data = {this, n, &side, &task, &next, &finished};
    const detail::parallel_loop loop = {
        [](const void* p, unsigned me, unsigned team_size) {
          const loop_data& l = *static_cast<const loop_data*>(p);
          if (me == 0) l.team->run_side(*l.side);
          l.team->work(l.n, *l.task, me, team_size, *l.next, *l.finished);
        },
        &data};
    detail::run_parallel(loop, wanted);
  }
  rethrow_failure();
}

template <typename Task, typename Follow>
void thread_team::run_followed(std::size_t n, Task&& task,
                               Follow&& follow) const {
  if (serial_ || threads_ == 1 || n == 0) {
    run(n, [&](std::size_t i, const task_context& context) {
      task(i, context);
      follow(i);
    });
    return;
  }
  start_loop(n);
  std::atomic<std::size_t> next(0);
  std::atomic<unsigned> finished(0);
  std::unique_ptr<std::atomic<unsigned char>[]> done(
      new std::atomic<unsigned char>[n]);
  for (std::size_t i = 0; i < n; ++i) done[i].store(0, std::memory_order_relaxed);
  // R's thread follows, the others take the items.
  const unsigned wanted = static_cast<unsigned>(
      n < threads_ - 1 ? n + 1 : static_cast<std::size_t>(threads_));
  struct loop_data {
    const thread_team* team;
    std::size_t n;
    typename std::remove_reference<Task>::type* task;
    typename std::remove_reference<Follow>::type* follow;
    std::atomic<std::size_t>* next;
    std::atomic<unsigned>* finished;
    std::atomic<unsigned char>* done;
  } data = {this, n, &task, &follow, &next, &finished, done.get()};
  const detail::parallel_loop loop = {
      [](const void* p, unsigned me, unsigned team_size) {
        const loop_data& l = *static_cast<const loop_data*>(p);
        if (me == 0) {
          l.team->follow_items(l.n, *l.task, *l.follow, l.done, team_size,
                               *l.next, *l.finished);
        } else {
          l.team->work(l.n, *l.task, me, team_size, *l.next, *l.finished,
                       l.done);
        }
      },
      &data};
  detail::run_parallel(loop, wanted);
  rethrow_failure();
}

}  // namespace borvik

#endif
