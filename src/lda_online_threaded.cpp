// The boundary of _borvik_tane_lda_online_threaded, the fit lda_online()
// runs: the registered routine's eleven arguments, converted by the same
// rules, and a twelfth, the number of threads. The result, the random draws
// and the errors are those of the registered routine on the same arguments,
// bit for bit, at any thread count; only the seed after a failed call may
// differ, because every start vector of a minibatch is drawn before its
// documents are fitted. R's interrupt is checked throughout, at least every
// few milliseconds: during the intake, the draws, the fit and the blend.
// A thirteenth argument, the priors (prior_update.h: NULL for the scalar
// eta and alpha), sets per-topic and per-element priors and their learning;
// with priors the result adds list(alpha, eta), the priors at the end.
// One exception: NA among the whole-number settings and NaN or an infinity
// among the real ones, which the registered routine turns into a fit of
// NaN (or no iterations at all), are refused before anything is drawn.
#include "arma_setup.h"

#include <string>

#include "lda_fit.h"
#include "prior_update.h"
#include "r_boundary.h"
#include "r_services.h"
#include "thread_team.h"

using namespace borvik;

extern "C" SEXP _borvik_tane_lda_online_threaded(
    SEXP doc_idsSEXP, SEXP term_idsSEXP, SEXP countsSEXP, SEXP num_topicsSEXP,
    SEXP num_passesSEXP, SEXP batch_sizeSEXP, SEXP max_iterSEXP,
    SEXP tau0SEXP, SEXP kappaSEXP, SEXP etaSEXP, SEXP alphaSEXP,
    SEXP threadsSEXP, SEXP priorsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  const int threads = boundary::scalar_argument<int>(threadsSEXP);
  if (threads < 1) {
    throw std::invalid_argument(
        threads == NA_INTEGER
            ? std::string("threads must be at least 1, not NA")
            : "threads must be at least 1, not " + std::to_string(threads));
  }
  const boundary::fit_arguments a = boundary::read_fit_arguments(
      doc_idsSEXP, term_idsSEXP, countsSEXP, num_topicsSEXP, num_passesSEXP,
      batch_sizeSEXP, max_iterSEXP, tau0SEXP, kappaSEXP, etaSEXP, alphaSEXP);
  boundary::check_finite_settings(a.settings);
  const fit_priors priors = read_priors(priorsSEXP, a.settings.num_topics);
  result = boundary::index_errors_as_logic_errors([&]() {
    const user_interrupt_check check;
    const thread_team team(threads, check);
    const LDA_State state =
        fit_lda(a.corpus(), a.settings, team,
                [&](LDA_State& s) { apply_priors(s, priors, team); });
    if (!priors.given) return boundary::fit_result(state);
    Rcpp::Shield<SEXP> fit(boundary::fit_result(state));
    return with_priors(fit, state);
  });
  return result;
  END_RCPP
}
