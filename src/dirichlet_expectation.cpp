#include "dirichlet_expectation.h"

namespace borvik {

void dirichlet_expectation(const double* x, arma::uword n, double* out) {
  if (n == 0) return;  // the zero sum is never evaluated, so no pole

  double sum = 0.0;
  for (arma::uword j = 0; j < n; ++j) sum += x[j];

  // digamma(x_0) before digamma(sum): when both fail, x_0's error is the one
  // reported. digamma(sum) is the same for every element, so it is taken once.
  const double first = digamma(x[0]);
  const double psi_sum = digamma(sum);
  out[0] = first - psi_sum;
  digamma_vector(x + 1, n - 1, out + 1);
  for (arma::uword i = 1; i < n; ++i) out[i] -= psi_sum;
}

}  // namespace borvik

arma::Row<double> dirichlet_expectation(const arma::Row<double>& x) {
  arma::Row<double> result(x.n_elem, arma::fill::none);
  borvik::dirichlet_expectation(x.memptr(), x.n_elem, result.memptr());
  return result;
}
