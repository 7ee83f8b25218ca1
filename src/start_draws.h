// The start values of the package's fits, Gamma(shape 100, scale 0.01),
// drawn in bulk: the same doubles as R's Rf_rgamma(100, 0.01) one call
// after the other, and R's generator left in the state those calls would
// leave it, at a fraction of their cost.
//
// With R's default generator (Mersenne-Twister, Inversion normals) the
// draws are made natively by a replica of R's own code (start_draws.cpp):
// R's state is taken from .Random.seed, advanced here, and written back.
// Under any other generator or normal kind, or once the replica has
// differed from R in a check, every value comes from Rf_rgamma as before.
//
// The replica is checked against R before it is trusted: once per session,
// on fixed states whose draws pass through every branch of R's algorithm,
// with the user's state saved and restored exactly; and at every hand-over
// from R, whose first draws are made both ways from the user's state. Any
// difference switches the native draws off for the session.
//
// R's thread only, inside the random-number scope of the calling entry.
#ifndef BORVIK_TANE_START_DRAWS_H
#define BORVIK_TANE_START_DRAWS_H

#include <Rinternals.h>

#include <cstddef>
#include <cstdint>

namespace borvik {

class thread_team;

// R's Mersenne-Twister as .Random.seed holds it: the position mti and the
// 624 words.
struct mt_state {
  int mti;
  std::uint32_t mt[624];
};

// How often each branch of the draw was taken: for the tests that show the
// self-check's states reach all of them.
struct draw_branches {
  long long refills = 0;             // the 624 words regenerated
  long long zero_uniforms = 0;       // a word of 0, fixed up
  long long rounded_to_half = 0;     // a first uniform below 0.5, p = 0.5
  long long normal_central = 0;      // qnorm's |p - 0.5| <= 0.425
  long long normal_tail = 0;         // qnorm's tail, r <= 5
  long long normal_far_tail = 0;     // qnorm's tail, r > 5
  long long immediate = 0;           // t >= 0
  long long squeeze = 0;             // squeeze acceptance
  long long quotient_small_v = 0;    // step 6, |v| <= 0.25
  long long quotient_large_v = 0;    // step 6, |v| > 0.25
  long long quotient_accept = 0;     // step 7
  long long hat_tries = 0;           // steps 8 to 11, each try
  long long hat_below_tau = 0;       // step 9's rejection
  long long hat_small_v = 0;         // step 10, |v| <= 0.25
  long long hat_large_v = 0;         // step 10, |v| > 0.25
  long long hat_q_not_positive = 0;  // step 11, q <= 0
  long long hat_reject = 0;          // step 11's rejection
  long long exp_short = 0;           // exp_rand's u <= log(2)
  long long exp_long = 0;            // exp_rand's minimum of uniforms
};

// A source of start values for one stretch of a fit's draws. Native when
// `native` (the package's threaded fits; false for the registered
// routine's serial loops, which call Rf_rgamma) and R's generator allows
// it. R's state is taken on the first draw and given back by give_back(),
// which must come before anything that may run R code (poll()), and by the
// destructor.
class start_value_source {
 public:
  explicit start_value_source(bool native);
  ~start_value_source();
  start_value_source(const start_value_source&) = delete;
  start_value_source& operator=(const start_value_source&) = delete;

  // The next n start values into out[0 .. n-1].
  void draw(double* out, std::size_t n);

  // draw(), with the work shared over `team` (of 3 or more threads) where
  // the draws are native: the other threads make the generator's words
  // ahead and work out, for every word, the draw that would start at it,
  // while R's thread walks from each draw's start to the next. The same
  // values and state as draw(); team's interrupt check runs between
  // stretches of the walk, with R's generator given back first.
  void draw_shared(double* out, std::size_t n, const thread_team& team);

  // R's generator back to R, in the state the draws so far leave it.
  void give_back();

  // team.poll(), with R's generator given back first when the interrupt
  // check is due (R may run code there, a handler that draws, say).
  template <typename Team>
  void poll(const Team& team) {
    team.poll([this] { give_back(); });
  }

 private:
  bool take();
  bool retake(const mt_state& expected);
  bool native_;
  bool held_ = false;  // R's state is here, not in R
  int code_ = 0;  // .Random.seed's kind code
  mt_state state_;
};

// Draws shared over a team (draw_shared()) only from this many values and
// threads on: below them, R's thread alone is faster.
constexpr std::size_t shared_draws_values = 65536;
constexpr unsigned shared_draws_threads = 3;

// n start values into out, with team's interrupt check after every 4096:
// in bulk, except in the registered routine's serial team, which draws
// value by value from R; many values, the work shared over the team.
template <typename Team>
void draw_start_values(double* out, std::size_t n, const Team& team) {
  start_value_source source(!team.is_serial());
  if (!team.is_serial() && team.size() >= shared_draws_threads &&
      n >= shared_draws_values) {
    source.draw_shared(out, n, team);
    return;
  }
  constexpr std::size_t block = 4096;
  for (std::size_t i = 0; i < n; i += block) {
    const std::size_t m = n - i < block ? n - i : block;
    source.draw(out + i, m);
    if (m == block) source.poll(team);
  }
}

namespace start_draws_internal {
// For tests: "unchecked", "on" or "off", and the number of values drawn
// natively (over a team among them) and of hand-overs since the package
// was loaded.
const char* status();
long long native_values();
long long hand_overs();
long long shared_values();  // of them, drawn over a team (draw_shared())
// The draws from `state` natively, as the fits make them.
void draw_bulk(mt_state& state, double* out, std::size_t n);
// The draws from `state` natively one by one, counting the branches taken.
void draw_counted(mt_state& state, double* out, std::size_t n,
                  draw_branches& branches);
// The states the self-check uses (set.seed(seed) under kind code 10403),
// and a word that, planted at state.mt[state.mti], makes the next uniform
// draw temper(word) / 2^32 = value.
mt_state seeded_state(int seed);
std::uint32_t untempered(std::uint32_t tempered);
// The fixtures of the self-check: their states and draw counts.
std::size_t fixture_count();
mt_state fixture_state(std::size_t i);
std::size_t fixture_draws(std::size_t i);
// Makes the next hand-over's native draws differ from R's by one bit in
// their last value, to show that the check switches the native draws off.
void spoil_next_check();
}  // namespace start_draws_internal

}  // namespace borvik

#endif
