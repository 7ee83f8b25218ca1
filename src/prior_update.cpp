/*
 * Reads a fit's Dirichlet priors from an R list, sets them on the model state, learns them by
 * damped Newton steps and returns them with the result. read_priors() checks what the list and K
 * alone can show; apply_priors() compares matrix columns with lambda, which must have its
 * dimensions by then. learn_alpha_step() and learn_eta_step() reduce batch_gamma and lambda to the
 * expected logs that the two Newton functions take. Both functions get their step length from
 * damped_factor() and leave the prior as it was when no length works. with_priors() appends the
 * values the state holds at the end to the fit's list.
 */
#include "arma_setup.h"

#include "prior_update.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

#include <boost/math/special_functions/trigamma.hpp>

#include "digamma.h"
#include "dirichlet_expectation.h"
#include "fit_kernels.h"
#include "r_boundary.h"

using arma::uword;
using borvik::task_context;
using borvik::thread_team;

namespace borvik {
namespace {

// The loop below counts from 0 up to and including this, so 41 factors are tried, from rho down to
// rho / 2^40.
constexpr int most_halvings = 40;

// x - rho * step for every element, halving rho until every result is a
// positive normal double. Returns the factor used, or 0 when none works.
double damped_factor(const double* x, const double* step, std::size_t n,
                     double rho) {
  // One factor serves all elements, so the step keeps its direction. With x = 1, step = 4 and rho
  // = 1 the trials give -3, -1, 0 and then 0.5, so 0.125 is returned.
  double factor = rho;
  for (int h = 0; h <= most_halvings; ++h, factor *= 0.5) {
    bool positive = true;
    for (std::size_t i = 0; positive && i < n; ++i) {
      positive = is_positive_normal(x[i] - factor * step[i]);
    }
    if (positive) return factor;
  }
  // Both callers compare with exactly 0, which no successful halving of an ordinary rho produces,
  // to tell that no step is possible.
  return 0.0;
}

}  // namespace

// Works on local vectors and writes alpha only in the last loop, so a false return leaves it
// untouched. mean_log must hold as many values as alpha.
bool dirichlet_newton_step(std::vector<double>& alpha, const double* mean_log,
                           double rho) {
  const std::size_t K = alpha.size();
  double total = 0.0;
  for (const double a : alpha) total += a;
  // Gradient g_k = digamma(total) - digamma(alpha_k) + mean_log[k]; Hessian
  // diag(q) + z 1 1^T with q_k = -trigamma(alpha_k), z = trigamma(total).
  // H^-1 g = (g - b) / q with b = sum(g / q) / (1 / z + sum(1 / q)).
  const double psi_total = digamma(total);
  const double z = boost::math::trigamma(total);
  std::vector<double> g(K), q(K), step(K);
  double g_over_q = 0.0, one_over_q = 0.0;
  for (std::size_t k = 0; k < K; ++k) {
    g[k] = psi_total - digamma(alpha[k]) + mean_log[k];
    // trigamma is positive for arguments above 0, so q is negative and the divisions by it are
    // defined as long as alpha stays positive.
    q[k] = -boost::math::trigamma(alpha[k]);
    g_over_q += g[k] / q[k];
    one_over_q += 1.0 / q[k];
  }
  // With K = 1, total equals alpha[0], so 1 / z and 1 / q[0] cancel to 0, b is not finite and the
  // check below refuses the step.
  const double b = g_over_q / (1.0 / z + one_over_q);
  for (std::size_t k = 0; k < K; ++k) step[k] = (g[k] - b) / q[k];
  // b enters every element, so one NaN or infinity refuses the whole step instead of updating some
  // topics.
  if (!std::all_of(step.begin(), step.end(),
                   [](double s) { return std::isfinite(s); })) {
    return false;
  }
  const double factor = damped_factor(alpha.data(), step.data(), K, rho);
  if (factor == 0.0) return false;
  // Repeats the expression damped_factor() tested, with the factor it returned, so the values
  // stored are the ones found positive.
  for (std::size_t k = 0; k < K; ++k) alpha[k] -= factor * step[k];
  return true;
}

double symmetric_dirichlet_newton_step(double eta, double rows, double W,
                                       double sum_log, double rho) {
  // Per row: log Gamma(W eta) - W log Gamma(eta) + (eta - 1) sum_w log p_w.
  const double g =
      rows * W * (digamma(W * eta) - digamma(eta)) + sum_log;
  // The derivative of g by eta; the inner W comes from the chain rule on digamma(W eta). For W
  // above 1 it is negative, because x trigamma(x) falls as x grows.
  const double h = rows * W *
                   (W * boost::math::trigamma(W * eta) -
                    boost::math::trigamma(eta));
  const double step = g / h;
  // With W = 1 the two trigamma terms cancel, h is 0 and the quotient is not finite, so eta comes
  // back unchanged.
  if (!std::isfinite(step)) return eta;
  const double factor = damped_factor(&eta, &step, 1, rho);
  return factor == 0.0 ? eta : eta - factor * step;
}

namespace {

// The length is tested before the element is read. A missing list element arrives as NULL and
// fails the type test, so both learning flags are required.
bool is_flag(SEXP x) {
  return TYPEOF(x) == LGLSXP && Rf_xlength(x) == 1 && LOGICAL(x)[0] != NA_LOGICAL;
}

void require_values(const double* x, std::size_t n, const char* name,
                    bool zero_too) {
  for (std::size_t i = 0; i < n; ++i) {
    // Stated as the negation of what is accepted, so that NaN, for which comparisons are false, is
    // refused too.
    if (!(is_positive_normal(x[i]) || (zero_too && x[i] == 0.0))) {
      throw std::invalid_argument(std::string("priors$") + name +
                                  " must hold finite numbers above 0");
    }
  }
}

// NULL, or a K-row double matrix.
arma::Mat<double> topic_matrix(SEXP x, int K, const char* name,
                               bool zero_too) {
  // An empty matrix stands for "not given" from here on; later code asks is_empty().
  if (Rf_isNull(x)) return arma::Mat<double>();
  if (!Rf_isMatrix(x) || TYPEOF(x) != REALSXP || Rf_nrows(x) != K) {
    throw std::invalid_argument(std::string("priors$") + name +
                                " must be NULL or a topics x terms double matrix");
  }
  // This constructor copies by default, so the matrix does not depend on the R object's lifetime.
  // R and Armadillo both store by column, so no transposing is needed.
  arma::Mat<double> m(REAL(x), static_cast<uword>(K),
                      static_cast<uword>(Rf_ncols(x)));
  require_values(m.memptr(), m.n_elem, name, zero_too);
  return m;
}

// NULL (the default) or one whole number of at least 1, integer or double.
int sweep_count(SEXP x, const char* name, int absent) {
  if (Rf_isNull(x)) return absent;
  const bool number = (TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP) && Rf_xlength(x) == 1;
  // Anything but a single number becomes NA, which fails every comparison below, as an integer NA
  // does. So 3.0 gives 3, while 2.5, 0 and NA are refused; the upper bound keeps the final cast
  // within int.
  const double v = number ? Rf_asReal(x) : NA_REAL;
  if (!(v >= 1.0 && v <= INT_MAX && v == std::floor(v))) {
    throw std::invalid_argument(std::string("priors$") + name +
                                " must be NULL or one whole number of at least 1");
  }
  return static_cast<int>(v);
}

void require_columns(const arma::Mat<double>& m, const LDA_State& state,
                     const char* name) {
  // Rows were compared with K when the list was read; the number of terms is known only from the
  // state.
  if (!m.is_empty() && m.n_cols != state.lambda.n_cols) {
    throw std::invalid_argument(
        std::string("priors$") + name + " must have a column for each of the fit's " +
        std::to_string(state.lambda.n_cols) + " terms");
  }
}

}  // namespace

fit_priors read_priors(SEXP priors, int K) {
  fit_priors p;
  if (Rf_isNull(priors)) return p;
  if (TYPEOF(priors) != VECSXP) {
    throw std::invalid_argument("priors must be a list or NULL");
  }
  p.given = true;
  const SEXP alpha = boundary::element_or_null(priors, "alpha");
  // Integer vectors are refused, not converted, because REAL() below needs double storage.
  if (TYPEOF(alpha) != REALSXP || Rf_xlength(alpha) != K) {
    throw std::invalid_argument("priors$alpha must hold one double per topic");
  }
  p.alpha.assign(REAL(alpha), REAL(alpha) + K);
  require_values(p.alpha.data(), p.alpha.size(), "alpha", false);
  p.eta = topic_matrix(boundary::element_or_null(priors, "eta"), K, "eta", false);
  // Zeros are allowed here alone, since these values are added to lambda and need not be positive
  // themselves.
  p.start = topic_matrix(boundary::element_or_null(priors, "start"), K, "start", true);
  const SEXP learn_alpha = boundary::element_or_null(priors, "learn_alpha");
  const SEXP learn_eta = boundary::element_or_null(priors, "learn_eta");
  if (!is_flag(learn_alpha) || !is_flag(learn_eta)) {
    throw std::invalid_argument(
        "priors$learn_alpha and priors$learn_eta must be TRUE or FALSE");
  }
  p.learn_alpha = LOGICAL(learn_alpha)[0] != 0;
  p.learn_eta = LOGICAL(learn_eta)[0] != 0;
  p.learn_after = sweep_count(boundary::element_or_null(priors, "learn_after"), "learn_after", 1);
  p.learn_every = sweep_count(boundary::element_or_null(priors, "learn_every"), "learn_every", 1);
  // learn_eta_step() updates only the scalar eta, so a matrix of element-wise values cannot be
  // combined with learning.
  if (p.learn_eta && !p.eta.is_empty()) {
    throw std::invalid_argument(
        "priors$eta must be NULL when eta is learned (a learned eta is one value)");
  }
  return p;
}

void apply_priors(LDA_State& state, const fit_priors& priors,
                  const thread_team& team) {
  if (!priors.given) return;
  // Both matrices are checked before the first assignment, so a refusal leaves the state
  // unchanged.
  require_columns(priors.eta, state, "eta");
  require_columns(priors.start, state, "start");
  if (!priors.start.is_empty()) {
    state.lambda += priors.start;
    // Must follow the addition, so that the expectations are restarted from the new lambda.
    state.restart_expectations(team);
  }
  state.alpha_topics = priors.alpha;
  state.eta_matrix = priors.eta;
  state.learn_alpha = priors.learn_alpha;
  state.learn_eta = priors.learn_eta;
}

SEXP with_priors(SEXP result, const LDA_State& state) {
  const uword K = state.lambda.n_rows;
  // Starts as the scalar alpha repeated, e.g. 0.1 for each of 3 topics, and is overwritten only
  // when the state holds one value per topic.
  Rcpp::NumericVector alpha(static_cast<R_xlen_t>(K), state.alpha);
  if (state.alpha_topics.size() == K) {
    std::copy(state.alpha_topics.begin(), state.alpha_topics.end(),
              alpha.begin());
  }
  Rcpp::Shield<SEXP> alpha_r(alpha);
  Rcpp::Shield<SEXP> eta_r(Rf_ScalarReal(state.eta));
  const R_xlen_t n = Rf_xlength(result);
  const SEXP names = Rf_getAttrib(result, R_NamesSymbol);
  // Each new object is shielded before the next allocation, which may run R's garbage collector.
  Rcpp::Shield<SEXP> out(Rf_allocVector(VECSXP, n + 2));
  Rcpp::Shield<SEXP> out_names(Rf_allocVector(STRSXP, n + 2));
  for (R_xlen_t i = 0; i < n; ++i) {
    // Stores a reference to the same element, so the fitted matrices are not copied. result must
    // have names, as the list from fit_result() does.
    SET_VECTOR_ELT(out, i, VECTOR_ELT(result, i));
    SET_STRING_ELT(out_names, i, STRING_ELT(names, i));
  }
  SET_VECTOR_ELT(out, n, alpha_r);
  SET_STRING_ELT(out_names, n, Rf_mkChar("alpha"));
  SET_VECTOR_ELT(out, n + 1, eta_r);
  SET_STRING_ELT(out_names, n + 1, Rf_mkChar("eta"));
  Rf_setAttrib(out, R_NamesSymbol, out_names);
  return out;
}

}  // namespace borvik

// The mean of the entries' E[log theta] in minibatch order. batch_theta is
// not read again in this update once lambda is blended: it takes each
// entry's E[log theta], computed side by side.
void LDA_State::learn_alpha_step(std::size_t entries, double rho,
                                 const thread_team& team) {
  // Without entries there is no mean to take, and the division below would be 0 / 0.
  if (entries == 0) return;
  const uword K = gamma.n_cols;
  // Each task writes only its own column, so the tasks need no locking; the summation stays
  // outside the team to keep its order fixed.
  team.run(entries, [&](std::size_t i, const task_context&) {
    borvik::dirichlet_expectation(batch_gamma.colptr(i), K,
                                  batch_theta.colptr(i));
  });
  std::vector<double> mean_log(K, 0.0);
  for (std::size_t i = 0; i < entries; ++i) {
    const double* e = batch_theta.colptr(i);
    for (uword k = 0; k < K; ++k) mean_log[k] += e[k];
  }
  for (uword k = 0; k < K; ++k) mean_log[k] /= static_cast<double>(entries);
  // The return value can be ignored: a refused step leaves alpha_topics as it was.
  borvik::dirichlet_newton_step(alpha_topics, mean_log.data(), rho);
}

// sum over k, w of E[log beta_kw] = digamma(lambda_kw) - digamma(row sum k):
// each column's sum over its topics side by side, then the columns in
// order, from the row sums the blend added up.
void LDA_State::learn_eta_step(double rho, const thread_team& team) {
  const uword K = lambda.n_rows;
  const uword W = lambda.n_cols;
  if (K == 0 || W == 0) return;
  column_log_sums.resize(W);
  std::vector<double> psi_sums(K);
  borvik::digamma_vector(row_sums.memptr(), K, psi_sums.data());
  // Columns are handed out in blocks, with the count rounded up: W = 130 gives (130 + 63) / 64 = 3
  // shares, the last holding columns 128 and 129.
  const uword per_share = 64;
  team.run((W + per_share - 1) / per_share,
           [&](std::size_t s, const task_context& context) {
             // Per-thread space that is overwritten for each column, so it needs room for K values
             // and nothing still wanted may be in it.
             double* scratch = column_stats[context.thread()].memptr();
             const uword end = std::min<uword>((s + 1) * per_share, W);
             for (uword w = s * per_share; w < end; ++w) {
               borvik::digamma_vector(lambda.colptr(w), K, scratch);
               double sum = 0.0;
               for (uword k = 0; k < K; ++k) sum += scratch[k] - psi_sums[k];
               column_log_sums[w] = sum;
             }
           });
  double total = 0.0;
  for (uword w = 0; w < W; ++w) total += column_log_sums[w];
  // Each of the K topics counts as one observation of a distribution over W terms.
  eta = borvik::symmetric_dirichlet_newton_step(
      eta, static_cast<double>(K), static_cast<double>(W), total, rho);
}
