#include "fit_kernels.h"

#include <cfloat>
#include <cstring>

// On x86-64 Linux with GCC, each kernel is also compiled for AVX2 and the
// loader picks the clone the CPU supports. AVX2 alone brings no fused
// multiply-add, so both clones round every product and sum the same way.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    defined(__linux__)
#define BORVIK_MULTIVERSION __attribute__((target_clones("avx2", "default")))
#else
#define BORVIK_MULTIVERSION
#endif

// The 32-byte vector helpers below are inlined within this file and never
// cross a call boundary, so the ABI note GCC attaches to them does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace borvik {
namespace {

typedef double v4d __attribute__((vector_size(32)));
typedef long long v4l __attribute__((vector_size(32)));

inline v4d load4(const double* p) {
  v4d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(double* p, v4d v) { std::memcpy(p, &v, sizeof v); }
inline v4d splat(double x) { return v4d{x, x, x, x}; }

inline bool is_positive_normal(double x) { return x >= DBL_MIN && x <= DBL_MAX; }

// All lanes true (NaN compares false).
inline v4l positive_normal_lanes(v4d x) {
  return (x >= splat(DBL_MIN)) & (x <= splat(DBL_MAX));
}
inline bool all_lanes(v4l mask) {
  return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
}

}  // namespace

// Four independent accumulators per block keep the adder busy while each
// element's own sum still runs strictly in order.
BORVIK_MULTIVERSION
void phi_norm_kernel(const double* beta_t, const double* theta, std::size_t K,
                     std::size_t N, double* phi_norm) {
  const v4d tiny = splat(1e-100);
  std::size_t j = 0;
  for (; j + 16 <= N; j += 16) {
    v4d a = splat(0.0), b = splat(0.0), c = splat(0.0), d = splat(0.0);
    for (std::size_t k = 0; k < K; ++k) {
      const double* row = beta_t + k * N + j;
      const v4d t = splat(theta[k]);
      a += load4(row) * t;
      b += load4(row + 4) * t;
      c += load4(row + 8) * t;
      d += load4(row + 12) * t;
    }
    store4(phi_norm + j, a + tiny);
    store4(phi_norm + j + 4, b + tiny);
    store4(phi_norm + j + 8, c + tiny);
    store4(phi_norm + j + 12, d + tiny);
  }
  for (; j + 4 <= N; j += 4) {
    v4d a = splat(0.0);
    for (std::size_t k = 0; k < K; ++k) a += load4(beta_t + k * N + j) * splat(theta[k]);
    store4(phi_norm + j, a + tiny);
  }
  for (; j < N; ++j) {
    double s = 0.0;
    for (std::size_t k = 0; k < K; ++k) s += beta_t[k * N + j] * theta[k];
    phi_norm[j] = s + 1e-100;
  }
}

BORVIK_MULTIVERSION
void topic_sums_kernel(const double* beta_d, const double* ratio,
                       std::size_t K, std::size_t N, double* sums) {
  std::size_t k = 0;
  for (; k + 16 <= K; k += 16) {
    v4d a = splat(0.0), b = splat(0.0), c = splat(0.0), d = splat(0.0);
    for (std::size_t j = 0; j < N; ++j) {
      const double* column = beta_d + j * K + k;
      const v4d r = splat(ratio[j]);
      a += r * load4(column);
      b += r * load4(column + 4);
      c += r * load4(column + 8);
      d += r * load4(column + 12);
    }
    store4(sums + k, a);
    store4(sums + k + 4, b);
    store4(sums + k + 8, c);
    store4(sums + k + 12, d);
  }
  for (; k + 4 <= K; k += 4) {
    v4d a = splat(0.0);
    for (std::size_t j = 0; j < N; ++j) a += splat(ratio[j]) * load4(beta_d + j * K + k);
    store4(sums + k, a);
  }
  for (; k < K; ++k) {
    double s = 0.0;
    for (std::size_t j = 0; j < N; ++j) s += ratio[j] * beta_d[j * K + k];
    sums[k] = s;
  }
}

BORVIK_MULTIVERSION
void add_scaled_kernel(double* column, const double* theta, double r,
                       std::size_t K) {
  const v4d rv = splat(r);
  std::size_t k = 0;
  for (; k + 4 <= K; k += 4) {
    store4(column + k, load4(column + k) + load4(theta + k) * rv);
  }
  for (; k < K; ++k) column[k] += theta[k] * r;
}

BORVIK_MULTIVERSION
bool blend_used_column(double* lambda, const double* sstats, const double* e,
                       double D, double B, double eta, double rho,
                       double keep, double* row_sums, std::size_t K) {
  v4l normal = v4l{-1, -1, -1, -1};
  std::size_t k = 0;
  for (; k + 4 <= K; k += 4) {
    const v4d stat = load4(sstats + k) * load4(e + k);
    const v4d l = ((splat(D) * stat) / splat(B) + splat(eta)) * splat(rho) +
                  splat(keep) * load4(lambda + k);
    store4(lambda + k, l);
    store4(row_sums + k, load4(row_sums + k) + l);
    normal &= positive_normal_lanes(l);
  }
  bool all_normal = all_lanes(normal);
  for (; k < K; ++k) {
    const double stat = sstats[k] * e[k];
    lambda[k] = ((D * stat) / B + eta) * rho + keep * lambda[k];
    row_sums[k] += lambda[k];
    all_normal = all_normal && is_positive_normal(lambda[k]);
  }
  return all_normal;
}

BORVIK_MULTIVERSION
bool blend_unused_column(double* lambda, double unused_term, double keep,
                         double* row_sums, std::size_t K) {
  v4l normal = v4l{-1, -1, -1, -1};
  std::size_t k = 0;
  for (; k + 4 <= K; k += 4) {
    const v4d l = splat(unused_term) + splat(keep) * load4(lambda + k);
    store4(lambda + k, l);
    store4(row_sums + k, load4(row_sums + k) + l);
    normal &= positive_normal_lanes(l);
  }
  bool all_normal = all_lanes(normal);
  for (; k < K; ++k) {
    lambda[k] = unused_term + keep * lambda[k];
    row_sums[k] += lambda[k];
    all_normal = all_normal && is_positive_normal(lambda[k]);
  }
  return all_normal;
}

}  // namespace borvik
