#include "dirichlet_expectation.h"

#include <boost/math/special_functions/digamma.hpp>

namespace borvik {

double digamma(double x) { return boost::math::digamma(x); }

void dirichlet_expectation(const double* x, arma::uword n, double* out) {
  if (n == 0) return;  // the zero sum is never evaluated, so no pole

  double sum = 0.0;
  for (arma::uword j = 0; j < n; ++j) sum += x[j];

  // digamma(x_0) before digamma(sum): when both fail, x_0's error is the one
  // reported. digamma(sum) is the same for every element, so it is taken once.
  const double first = boost::math::digamma(x[0]);
  const double psi_sum = boost::math::digamma(sum);
  out[0] = first - psi_sum;
  for (arma::uword i = 1; i < n; ++i) {
    out[i] = boost::math::digamma(x[i]) - psi_sum;
  }
}

}  // namespace borvik

arma::Row<double> dirichlet_expectation(const arma::Row<double>& x) {
  arma::Row<double> result(x.n_elem, arma::fill::none);
  borvik::dirichlet_expectation(x.memptr(), x.n_elem, result.memptr());
  return result;
}
