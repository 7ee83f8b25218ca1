// The arithmetic loops of the fit: the products of the per-document step
// and the blend of lambda. Each is written so that every element is computed
// and summed in the same order as the plain loops (and reference BLAS) would:
// only independent elements are computed side by side, no sum is split or
// reassociated, and no multiply-add is fused (arma_setup.h). Results are
// therefore bitwise those of the scalar loops, with or without wider vector
// units.
//
// Two builds of the same loops exist where the compiler can target AVX2
// (GCC on x86-64 Linux): the generic one and one for AVX2, picked when the
// CPU has it. AVX2 alone brings no fused multiply-add, so both round every
// product and sum the same way; use_generic_kernels() forces the generic
// build, so that a test can compare the two.
#ifndef BORVIK_TANE_FIT_KERNELS_H
#define BORVIK_TANE_FIT_KERNELS_H

#include <cfloat>
#include <cstddef>

namespace borvik {

// A finite positive normal double (NaN fails the test): an argument for
// which digamma certainly neither fails nor leaves the double range.
inline bool is_positive_normal(double x) { return x >= DBL_MIN && x <= DBL_MAX; }

// phi_norm[j] = sum over k = 0..K-1 of beta_t[j + k N] * theta[k], plus
// 1e-100. beta_t holds the document's N columns transposed (N x K).
void phi_norm_kernel(const double* beta_t, const double* theta, std::size_t K,
                     std::size_t N, double* phi_norm);

// sums[k] = sum over j = 0..N-1 of ratio[j] * columns[j][k]: columns[j]
// points at the document's j-th column of K values.
void topic_sums_kernel(const double* const* columns, const double* ratio,
                       std::size_t K, std::size_t N, double* sums);

// ratio[j] = counts[j] / phi_norm[j] for j = 0..N-1.
void ratio_kernel(const double* counts, const double* phi_norm, std::size_t N,
                  double* ratio);

// column[k] += theta[k] * r for k = 0..K-1.
void add_scaled_kernel(double* column, const double* theta, double r,
                       std::size_t K);

// sums[k] += columns[k] + columns[K + k] + ... + columns[(W - 1) K + k],
// added up left to right, for k = 0..K-1: the row sums of W columns of K.
void add_columns_kernel(const double* columns, std::size_t K, std::size_t W,
                        double* sums);

// One column of the blend, for a column whose expectation is current:
//   lambda[k] = ((D * (sstats[k] * e[k])) / B + eta) * rho + keep * lambda[k],
// and for a column no document of the minibatch used (zero statistics):
//   lambda[k] = unused_term + keep * lambda[k].
// Both return whether every new value is a finite positive normal double.
bool blend_used_column(double* lambda, const double* sstats, const double* e,
                       double D, double B, double eta, double rho,
                       double keep, std::size_t K);
bool blend_unused_column(double* lambda, double unused_term, double keep,
                         std::size_t K);

// The same two blends under a prior that differs from element to element:
// eta points at the column's K prior values, and an unused column gets
//   lambda[k] = (0 + eta[k]) * rho + keep * lambda[k],
// which is, element by element, what the scalar forms compute.
bool blend_used_column_prior(double* lambda, const double* sstats,
                             const double* e, double D, double B,
                             const double* eta, double rho, double keep,
                             std::size_t K);
bool blend_unused_column_prior(double* lambda, const double* eta, double rho,
                               double keep, std::size_t K);

// One entry's step of the collapsed fit (collapsed_fit.h), in place:
//   g[k] = ((n_w[k] - g[k]) + eta[k]) * ((n_d[k] - g[k]) + alpha[k]) /
//          (n_k_eta[k] - g[k])
// for k = 0..K-1, then each g[k] divided by their sum, added up in k order.
void collapsed_entry_kernel(double* g, const double* n_w, const double* n_d,
                            const double* eta, const double* alpha,
                            const double* n_k_eta, std::size_t K);

// Forces the generic build (true) or lets the CPU choose (false), for these
// loops and for digamma's (digamma.h); returns
// the name of the build in use afterwards, "avx2" or "generic". Only
// between calls, on R's thread.
const char* use_generic_kernels(bool generic);
const char* kernels_in_use();
bool avx2_kernels_available();

}  // namespace borvik

#endif
