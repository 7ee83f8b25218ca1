#include "dirichlet_expectation.h"

namespace borvik {

void dirichlet_expectation(const double* x, arma::uword n, double* out) {
  if (n == 0) return;  // the zero sum is never evaluated, so no pole

  double sum = 0.0;
  for (arma::uword j = 0; j < n; ++j) sum += x[j];

  // digamma(x_0) before digamma(sum): when both fail, x_0's error is the one
  // reported. digamma(sum) is the same for every element, so it is taken once.
  // The two go through one call: the fast path works on several arguments
  // at a time.
  const double firsts[2] = {x[0], sum};
  double psi_firsts[2];
  digamma_vector(firsts, 2, psi_firsts);
  const double psi_sum = psi_firsts[1];
  digamma_vector(x + 1, n - 1, out + 1);
  out[0] = psi_firsts[0] - psi_sum;
  for (arma::uword i = 1; i < n; ++i) out[i] -= psi_sum;
}

}  // namespace borvik

arma::Row<double> dirichlet_expectation(const arma::Row<double>& x) {
  arma::Row<double> result(x.n_elem, arma::fill::none);
  borvik::dirichlet_expectation(x.memptr(), x.n_elem, result.memptr());
  return result;
}
