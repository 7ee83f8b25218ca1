// Expected log of each component of a Dirichlet(x) vector:
//   E[log theta_i] = digamma(x_i) - digamma(x_0 + ... + x_{n-1}).
//
// digamma is the package's one digamma (digamma.h), Boost's bit for bit
// under Boost's default policy, so a pole (0 or a negative integer) throws
// boost::wrapexcept<std::domain_error> and a result beyond the double range
// (+Inf, or a subnormal argument) throws
// boost::wrapexcept<std::overflow_error>; NaN and -Inf spread silently.
// Evaluation order, which decides the error reported when several arguments
// are bad: digamma(x_0), digamma(sum), digamma(x_1), digamma(x_2), ...
// The sum is one running double accumulator, left to right.
#ifndef BORVIK_TANE_DIRICHLET_EXPECTATION_H
#define BORVIK_TANE_DIRICHLET_EXPECTATION_H

#include "arma_setup.h"

#include "digamma.h"

// By value, for callers that want a new row.
arma::Row<double> dirichlet_expectation(const arma::Row<double>& x);

namespace borvik {

// The same into caller-owned storage, for the hot loops: reads x[0..n-1],
// writes out[0..n-1]. out may be x itself.
void dirichlet_expectation(const double* x, arma::uword n, double* out);

}  // namespace borvik

#endif
