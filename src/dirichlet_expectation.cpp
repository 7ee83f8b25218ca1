#include "dirichlet_expectation.h"

namespace borvik {

void dirichlet_expectation(const double* x, arma::uword n, double* out) {
  if (n == 0) return;  // the zero sum is never evaluated, so no pole

  double sum = 0.0;
  for (arma::uword j = 0; j < n; ++j) sum += x[j];

  // digamma(x_0) before digamma(sum): when both fail, x_0's error is the one
  // reported. digamma(sum) is the same for every element, so it is taken once,
  // in the same call as the elements (the fast path works on several
  // arguments at a time).
  double psi_sum;
  digamma_vector_and_one(x, n, sum, out, &psi_sum);
  for (arma::uword i = 0; i < n; ++i) out[i] -= psi_sum;
}

}  // namespace borvik

arma::Row<double> dirichlet_expectation(const arma::Row<double>& x) {
  arma::Row<double> result(x.n_elem, arma::fill::none);
  borvik::dirichlet_expectation(x.memptr(), x.n_elem, result.memptr());
  return result;
}
