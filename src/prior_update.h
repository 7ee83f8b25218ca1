// The Dirichlet priors of a fit beyond the two scalars of its settings: a
// document-topic prior per topic, a topic-word prior per element, and
// their empirical Bayes updates.
//
// Learning (Hoffman, Blei and Bach 2010, for the blend with the step size;
// Minka, "Estimating a Dirichlet distribution", for the Newton step):
// - alpha: after every update, the minibatch's documents give the mean of
//   E[log theta_dk] = digamma(gamma_dk) - digamma(sum_k gamma_dk) over its
//   entries, in minibatch order. One Newton step on the Dirichlet's log
//   likelihood for that mean, solved in linear time through the Hessian's
//   diagonal-plus-rank-one form, is taken times the update's step size rho.
//   With one minibatch of all documents and rho = 1 (the batch schedule) it
//   is the Newton step for the whole corpus.
// - eta (symmetric): the same for the K rows of lambda, from the sum over
//   every topic and term of E[log beta_kw], each column summed over its
//   topics and the columns added up in column order.
// Every sum runs in one fixed order, so a learned prior does not depend on
// the thread count. A step that would leave a value that is not a positive
// normal double is halved, up to 40 times; if no halving keeps every value
// positive the step is not taken and the prior stays as it was.
#ifndef BORVIK_TANE_PRIOR_UPDATE_H
#define BORVIK_TANE_PRIOR_UPDATE_H

#include <Rcpp.h>

#include <cstddef>
#include <vector>

#include "arma_setup.h"
#include "lda_state.h"

namespace borvik {

// alpha <- alpha - rho H^-1 g for the Dirichlet log likelihood per
// observation, log Gamma(sum alpha) - sum log Gamma(alpha_k) + sum (alpha_k
// - 1) mean_log[k], damped as above. Returns whether a step was taken.
bool dirichlet_newton_step(std::vector<double>& alpha, const double* mean_log,
                           double rho);

// The same for a symmetric prior eta over W components, observed `rows`
// times with sum_log the sum of all rows' log components. Returns the new
// value (eta itself when no step is taken).
double symmetric_dirichlet_newton_step(double eta, double rows, double W,
                                       double sum_log, double rho);

// The priors given to a fit's entry point: NULL, or a list with
//   alpha: a double vector of K values above 0;
//   eta: NULL or a K x W double matrix of values above 0, W the number of
//   terms of the fit (checked when the priors are applied);
//   learn_alpha, learn_eta: TRUE or FALSE;
//   start: NULL or a K x W double matrix of values of at least 0 added to
//   lambda's start (a fit's first update then sees it), W as for eta;
//   optionally learn_after and learn_every, whole numbers of at least 1:
//   the collapsed fit's first sweep that learns and the sweeps between
//   steps (collapsed_fit.h; 1 and 1 when absent; not read by other fits).
// Refused with std::invalid_argument when any of that does not hold.
struct fit_priors {
  bool given = false;
  std::vector<double> alpha;
  arma::Mat<double> eta;
  arma::Mat<double> start;
  bool learn_alpha = false;
  bool learn_eta = false;
  int learn_after = 1;
  int learn_every = 1;
};
fit_priors read_priors(SEXP priors, int K);

// Sets the priors on a state before its first update and adds the start;
// std::invalid_argument if a matrix is not of lambda's dimensions.
void apply_priors(LDA_State& state, const fit_priors& priors,
                  const thread_team& team);

// A fit's result list with two more elements: alpha, the state's K values,
// and eta, its scalar eta (learned or as given).
SEXP with_priors(SEXP result, const LDA_State& state);

}  // namespace borvik

#endif
