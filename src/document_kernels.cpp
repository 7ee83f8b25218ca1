/*
 * Computes the dense loops of a document's update with four-lane vectors: the term normalisers,
 * the topic sums and the scaled addition to a column. The outputs are taken in blocks, with a
 * scalar loop for the remainder. In the two summing kernels the inner loop runs over the summed
 * index in order, so an output is the same left-to-right sum whichever block it falls in.
 */
#include "document_kernels.h"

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

namespace borvik {
namespace {

typedef double v4d __attribute__((vector_size(32)));

// memcpy accepts p at any double's address; dereferencing a v4d pointer would require a 32-byte
// boundary, which offsets such as beta_t + k * N + j need not meet.
inline v4d load4(const double* p) {
  v4d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(double* p, v4d v) { std::memcpy(p, &v, sizeof v); }
inline v4d splat(double x) { return v4d{x, x, x, x}; }

}  // namespace

BORVIK_MULTIVERSION
void phi_norm_kernel(const double* beta_t, const double* theta, std::size_t K,
                     std::size_t N, double* phi_norm) {
  const v4d tiny = splat(1e-100);
  std::size_t j = 0;
  // Two accumulators cover eight terms per sweep over the topics. With N = 14 this loop takes
  // terms 0 to 7, the next one 8 to 11, and the scalar loop 12 and 13.
  for (; j + 8 <= N; j += 8) {
    v4d a = splat(0.0), b = splat(0.0);
    for (std::size_t k = 0; k < K; ++k) {
      const double* row = beta_t + k * N + j;
      const v4d t = splat(theta[k]);
      a += load4(row) * t;
      b += load4(row + 4) * t;
    }
    store4(phi_norm + j, a + tiny);
    store4(phi_norm + j + 4, b + tiny);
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
  // The lanes are topics here: column points at topics k to k + 7 of term j. With N = 0 the sums
  // are still written, as zeros.
  for (; k + 8 <= K; k += 8) {
    v4d a = splat(0.0), b = splat(0.0);
    for (std::size_t j = 0; j < N; ++j) {
      const double* column = beta_d + j * K + k;
      const v4d r = splat(ratio[j]);
      a += r * load4(column);
      b += r * load4(column + 4);
    }
    store4(sums + k, a);
    store4(sums + k + 4, b);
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

}  // namespace borvik
