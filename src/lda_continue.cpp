// The boundary of _borvik_tane_lda_continue: a fit that goes on from a
// given lambda and update count, on the same model state, kernels and
// schedule as every other fit. lda_update(), streams and checkpoints run it.
//
// Arguments, in order: the (document, term, count) triplets of the
// documents to visit (0-based, every document id 0 .. D-1 and every term id
// 0 .. W + new_terms - 1 present, as the registered routine wants them);
// lambda (K x W); the number of updates made so far; new_terms, the number
// of columns to add; total_docs, the number of documents that scales a
// minibatch; gamma, a D x K start for the topic vectors of the documents or
// NULL for zeros; batch_size, max_iter, tau0, kappa, eta, alpha; passes;
// seed, the uniform value that orders the first pass (NA: draw it, as every
// later pass does); first_batch, the minibatches of the first pass to skip;
// callback, an R function or NULL; callback_every; threads; priors
// (prior_update.h: NULL for the scalar eta and alpha).
//
// Random draws, all from R's generator on R's thread: K for each new
// column, column by column; then per pass the uniform value (unless given)
// and the draws of each minibatch, as in the registered routine.
//
// callback(pass, seed, batch, updates, lambda, gamma, interrupted) is called
// after every minibatch, with the 1-based pass, the pass's uniform value,
// the minibatches of the pass done so far and the update count. lambda and
// gamma are the state's (gamma as given or zeros for documents not yet
// visited) every callback_every minibatches of the call, NULL otherwise.
// R's .Random.seed is current while it runs. When the fit is interrupted
// (or R's check raises an error), the callback is called once more with the
// state after the last finished update and interrupted = TRUE, and then the
// interrupt goes on. An interrupt never finds lambda half blended: the blend
// runs without interrupt checks.
//
// Returns list(Lambda, Gamma, updates, seed), seed being the last pass's
// uniform value, and with priors alpha and eta, the priors at the end.
//
// Everything R's interface refuses is refused here too, before anything is
// drawn (r_boundary.h): settings out of their ranges, NA, NaN or infinite;
// a seed outside (0, 1); lambda or gamma with NaN, infinite or negative
// elements, or gamma of other dimensions; an update count that would pass
// 2^31 - 1 in this call.
#include "arma_setup.h"

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "documents.h"
#include "lda_fit.h"
#include "prior_update.h"
#include "r_boundary.h"
#include "r_services.h"
#include "thread_team.h"

using namespace borvik;

namespace {

arma::Mat<double> numeric_matrix(SEXP x, const char* name) {
  if (!Rf_isMatrix(x) || TYPEOF(x) != REALSXP) {
    throw std::invalid_argument(std::string(name) +
                                " must be a numeric matrix");
  }
  const Rcpp::NumericMatrix m(x);
  return arma::Mat<double>(m.begin(), m.nrow(), m.ncol());
}

struct callback_position {
  int pass = 0;
  double seed = NA_REAL;
  int batches_done = 0;
  int updates_at_last_batch = 0;
};

void call_back(SEXP callback_fun, const callback_position& at,
               const LDA_State& state, bool with_state, bool interrupted) {
  Rcpp::RObject lambda, gamma;
  if (with_state) {
    lambda = boundary::as_r_matrix(state.lambda, "Lambda");
    gamma = boundary::as_r_matrix(state.gamma, "Gamma");
  }
  const Rcpp::Function callback(callback_fun);
  PutRNGstate();
  callback(at.pass, at.seed, at.batches_done, state.completed_updates, lambda,
           gamma, interrupted);
  GetRNGstate();
}

}  // namespace

extern "C" SEXP _borvik_tane_lda_continue(
    SEXP doc_idsSEXP, SEXP term_idsSEXP, SEXP countsSEXP, SEXP lambdaSEXP,
    SEXP update_countSEXP, SEXP new_termsSEXP, SEXP total_docsSEXP,
    SEXP gammaSEXP, SEXP batch_sizeSEXP, SEXP max_iterSEXP, SEXP tau0SEXP,
    SEXP kappaSEXP, SEXP etaSEXP, SEXP alphaSEXP, SEXP passesSEXP,
    SEXP seedSEXP, SEXP first_batchSEXP, SEXP callbackSEXP,
    SEXP callback_everySEXP, SEXP threadsSEXP, SEXP priorsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  const int threads = boundary::scalar_argument<int>(threadsSEXP);
  const int callback_every = boundary::scalar_argument<int>(callback_everySEXP);
  const int first_batch = boundary::scalar_argument<int>(first_batchSEXP);
  const double seed = boundary::scalar_argument<double>(seedSEXP);
  const int passes = boundary::scalar_argument<int>(passesSEXP);
  const double total_docs = boundary::scalar_argument<double>(total_docsSEXP);
  const int new_terms = boundary::scalar_argument<int>(new_termsSEXP);
  const int update_count = boundary::scalar_argument<int>(update_countSEXP);
  boundary::check_threads(threads);
  boundary::require_at_least(callback_every, 0, "callback_every");
  boundary::require_at_least(first_batch, 0, "first_batch");
  boundary::require_at_least(passes, 0, "passes");
  boundary::require_at_least(new_terms, 0, "new_terms");
  boundary::require_at_least(update_count, 0, "the update count");
  boundary::require_finite(total_docs, 1, "total_docs");
  // A pass's uniform value as R's generator gives it, or NA to draw one.
  if (!ISNA(seed) && !(seed > 0 && seed < 1)) {
    throw std::invalid_argument(
        "seed must be NA or a number between 0 and 1, not " +
        std::string(std::isnan(seed) ? "NaN" : std::to_string(seed)));
  }
  const arma::Mat<double> lambda_start = numeric_matrix(lambdaSEXP, "lambda");
  boundary::require_finite_non_negative(lambda_start.memptr(),
                                        lambda_start.n_elem, "lambda");
  const bool has_gamma = !Rf_isNull(gammaSEXP);
  const arma::Mat<double> gamma_start =
      has_gamma ? numeric_matrix(gammaSEXP, "gamma") : arma::Mat<double>();
  boundary::require_finite_non_negative(gamma_start.memptr(),
                                        gamma_start.n_elem, "gamma");
  const bool has_callback = !Rf_isNull(callbackSEXP);
  if (has_callback && !Rf_isFunction(callbackSEXP)) {
    throw std::invalid_argument("callback must be a function or NULL");
  }
  // The topic count is lambda's, held across the conversions of the other
  // arguments, any of which may allocate.
  const Rcpp::Shield<SEXP> num_topics(
      Rf_ScalarInteger(static_cast<int>(lambda_start.n_rows)));
  const boundary::fit_arguments a = boundary::read_fit_arguments(
      doc_idsSEXP, term_idsSEXP, countsSEXP, num_topics, passesSEXP,
      batch_sizeSEXP, max_iterSEXP, tau0SEXP, kappaSEXP, etaSEXP, alphaSEXP);
  const fit_settings& s = a.settings;
  boundary::check_fit_settings(s);
  const fit_priors priors =
      read_priors(priorsSEXP, static_cast<int>(lambda_start.n_rows));

  result = boundary::index_errors_as_logic_errors([&]() -> SEXP {
    const user_interrupt_check check;
    const no_poll quiet;
    const thread_team team(threads, check);
    const thread_team blend_team(threads, quiet);
    const bool drop_zero_counts =
        !zero_counts_kept() &&
        LDA_State::zero_counts_are_inert(s.alpha, s.eta, s.tau0, s.kappa);
    corpus_intake intake = read_corpus(a.corpus(), s.num_topics, s.batch_size,
                                       drop_zero_counts, team);
    const long long width =
        static_cast<long long>(lambda_start.n_cols) + new_terms;
    if (intake.num_terms != width) {
      throw std::invalid_argument(
          "the triplets hold " + std::to_string(intake.num_terms) +
          " distinct term ids, not the " + std::to_string(width) +
          " columns of lambda and the new terms");
    }
    // The update count is an int: it must not wrap round in this call.
    const long long batches =
        (static_cast<long long>(intake.num_docs) + s.batch_size - 1) /
        s.batch_size;
    if (update_count + static_cast<long long>(passes) * batches > INT_MAX) {
      throw std::invalid_argument(
          "the update count " + std::to_string(update_count) + " and " +
          std::to_string(passes) + " passes of " + std::to_string(batches) +
          " minibatches would exceed 2^31 - 1 updates");
    }
    if (has_gamma &&
        (gamma_start.n_rows != static_cast<arma::uword>(intake.num_docs) ||
         gamma_start.n_cols != lambda_start.n_rows)) {
      throw std::invalid_argument("gamma must be documents x topics");
    }
    LDA_State state(lambda_start, new_terms, update_count, total_docs,
                    intake.num_docs, std::move(intake.documents), s.eta,
                    s.alpha, s.tau0, s.kappa, team);
    state.blend_team = &blend_team;
    apply_priors(state, priors, team);
    if (has_gamma) state.gamma = gamma_start;

    callback_position at;
    at.updates_at_last_batch = update_count;
    long long batches_in_call = 0;
    bool in_callback = false;
    const std::function<void(int)> after_batch = [&](int b) {
      at.batches_done = b + 1;
      at.updates_at_last_batch = state.completed_updates;
      ++batches_in_call;
      const bool with_state =
          callback_every > 0 && batches_in_call % callback_every == 0;
      in_callback = true;
      call_back(callbackSEXP, at, state, with_state, false);
      in_callback = false;
    };
    try {
      for (int pass = 0; pass < passes; ++pass) {
        at.pass = pass + 1;
        at.seed = pass == 0 && !ISNA(seed) ? seed : draw_uniform();
        at.batches_done = pass == 0 ? first_batch : 0;
        state.fit_pass(at.seed, s.batch_size, pass == 0 ? first_batch : 0,
                       s.max_iter, s.tau0, s.kappa, team,
                       has_callback ? after_batch
                                    : std::function<void(int)>());
      }
    } catch (const Rcpp::LongjumpException&) {
      if (has_callback && !in_callback) {
        // The update in progress is left out unless its blend finished.
        at.batches_done +=
            state.completed_updates - at.updates_at_last_batch;
        in_callback = true;
        call_back(callbackSEXP, at, state, true, true);
      }
      throw;
    }
    Rcpp::Shield<SEXP> lambda(boundary::as_r_matrix(state.lambda, "Lambda"));
    Rcpp::Shield<SEXP> gamma(boundary::as_r_matrix(state.gamma, "Gamma"));
    Rcpp::Shield<SEXP> updates(Rf_ScalarInteger(state.completed_updates));
    Rcpp::Shield<SEXP> last_seed(Rf_ScalarReal(at.seed));
    Rcpp::Shield<SEXP> fitted(boundary::named_list({{"Lambda", lambda},
                                                    {"Gamma", gamma},
                                                    {"updates", updates},
                                                    {"seed", last_seed}}));
    return priors.given ? with_priors(fitted, state) : static_cast<SEXP>(fitted);
  });
  return result;
  END_RCPP
}
