// The boundary of _borvik_tane_start_draws, for tests and tools: the start
// values of the package's fits (start_draws.h) from R's generator as it
// stands, and what the tests need to see of the replica.
// start_draws(action, arg):
// - "draw", n or c(n, threads): n values as a fit on a team of that many
//   threads (default 1) draws them (in bulk where R's generator allows it,
//   shared over the team where it is large enough, with the interrupt
//   check after every 4096 or between stretches), R's generator advanced
//   as n calls of Rf_rgamma(100, 0.01) would;
// - "draw_shared", the same: the values drawn by draw_shared() whatever n
//   and the team's size, as a fit of many values on many threads draws
//   them;
// - "status": list(status = "unchecked", "on" or "off", native_values,
//   hand_overs, shared_values), counted since the package was loaded;
// - "fixtures": for each state of the self-check, list(seed, draws,
//   branches): the state as .Random.seed (kind code 10403), the number of
//   values drawn from it, and how often each branch of the draw was taken
//   in them, natively;
// - "seeded", seed: the state set.seed(seed) makes, as the self-check
//   builds it (kind code 10403);
// - "spoil": the next hand-over's check is made to fail (one bit of a native
//   value changed): the native draws are then off for the session.
#include "arma_setup.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "r_boundary.h"
#include "r_services.h"
#include "start_draws.h"
#include "thread_team.h"

using namespace borvik;

namespace {

Rcpp::IntegerVector as_seed(const mt_state& g) {
  Rcpp::IntegerVector seed(2 + 624);
  seed[0] = 10403;
  seed[1] = g.mti;
  std::memcpy(seed.begin() + 2, g.mt, sizeof g.mt);
  return seed;
}

Rcpp::NumericVector branch_counts(const draw_branches& b) {
  const std::vector<std::pair<const char*, long long>> counts = {
      {"refills", b.refills},
      {"zero_uniforms", b.zero_uniforms},
      {"rounded_to_half", b.rounded_to_half},
      {"normal_central", b.normal_central},
      {"normal_tail", b.normal_tail},
      {"normal_far_tail", b.normal_far_tail},
      {"immediate", b.immediate},
      {"squeeze", b.squeeze},
      {"quotient_small_v", b.quotient_small_v},
      {"quotient_large_v", b.quotient_large_v},
      {"quotient_accept", b.quotient_accept},
      {"hat_tries", b.hat_tries},
      {"hat_below_tau", b.hat_below_tau},
      {"hat_small_v", b.hat_small_v},
      {"hat_large_v", b.hat_large_v},
      {"hat_q_not_positive", b.hat_q_not_positive},
      {"hat_reject", b.hat_reject},
      {"exp_short", b.exp_short},
      {"exp_long", b.exp_long}};
  Rcpp::NumericVector out(counts.size());
  Rcpp::CharacterVector names(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) {
    out[i] = static_cast<double>(counts[i].second);
    names[i] = counts[i].first;
  }
  out.attr("names") = names;
  return out;
}

}  // namespace

extern "C" SEXP _borvik_tane_start_draws(SEXP actionSEXP, SEXP argSEXP) {
  BEGIN_RCPP
  Rcpp::RNGScope rng_scope;
  if (TYPEOF(actionSEXP) != STRSXP || Rf_length(actionSEXP) != 1 ||
      STRING_ELT(actionSEXP, 0) == NA_STRING) {
    throw std::invalid_argument("action must be one string");
  }
  const std::string action = CHAR(STRING_ELT(actionSEXP, 0));
  if (action == "draw" || action == "draw_shared") {
    if (TYPEOF(argSEXP) != REALSXP || (XLENGTH(argSEXP) != 1 && XLENGTH(argSEXP) != 2)) {
      throw std::invalid_argument("arg must be n, or n and a thread count");
    }
    const double n = REAL(argSEXP)[0];
    const double threads = XLENGTH(argSEXP) == 2 ? REAL(argSEXP)[1] : 1.0;
    if (!(n >= 0 && n <= 1e9) || n != std::floor(n)) {
      throw std::invalid_argument("n must be a whole number from 0 to 1e9");
    }
    if (!(threads >= 1 && threads <= 1024) || threads != std::floor(threads)) {
      throw std::invalid_argument("the thread count must be a whole number from 1 to 1024");
    }
    Rcpp::NumericVector out(static_cast<R_xlen_t>(n));
    const user_interrupt_check check;
    const thread_team team(static_cast<int>(threads), check);
    if (action == "draw") {
      draw_start_values(out.begin(), static_cast<std::size_t>(n), team);
    } else {
      start_value_source source(true);
      source.draw_shared(out.begin(), static_cast<std::size_t>(n), team);
    }
    return out;
  }
  if (action == "status") {
    return Rcpp::List::create(
        Rcpp::Named("status") = start_draws_internal::status(),
        Rcpp::Named("native_values") =
            static_cast<double>(start_draws_internal::native_values()),
        Rcpp::Named("hand_overs") =
            static_cast<double>(start_draws_internal::hand_overs()),
        Rcpp::Named("shared_values") =
            static_cast<double>(start_draws_internal::shared_values()));
  }
  if (action == "fixtures") {
    Rcpp::List out(start_draws_internal::fixture_count());
    for (std::size_t i = 0; i < start_draws_internal::fixture_count(); ++i) {
      mt_state g = start_draws_internal::fixture_state(i);
      const std::size_t n = start_draws_internal::fixture_draws(i);
      const Rcpp::IntegerVector seed = as_seed(g);
      std::vector<double> values(n);
      draw_branches branches;
      start_draws_internal::draw_counted(g, values.data(), n, branches);
      out[i] = Rcpp::List::create(Rcpp::Named("seed") = seed,
                                  Rcpp::Named("draws") = static_cast<double>(n),
                                  Rcpp::Named("branches") = branch_counts(branches));
    }
    return out;
  }
  if (action == "seeded") {
    return as_seed(start_draws_internal::seeded_state(
        boundary::scalar_argument<int>(argSEXP)));
  }
  if (action == "spoil") {
    start_draws_internal::spoil_next_check();
    return R_NilValue;
  }
  throw std::invalid_argument(
      "action must be \"draw\", \"draw_shared\", \"status\", \"fixtures\", \"seeded\" or \"spoil\"");
  END_RCPP
}
