// digamma.h's digamma: a double-double evaluation of Boost's own formula,
// kept where it provably rounds to Boost's double, and Boost elsewhere.
//
// What Boost computes. boost::math::digamma(double) under the default
// policy picks its formula by the argument's type (the rational
// approximation on [1, 2] and the 8-term asymptotic series written for
// 53-bit results, with the recurrence between them), evaluates it in long
// double (x87, 64-bit significand on x86-64) and rounds the result to
// double. Its long double value L is within a few long-double roundings of
// the exact value F of that same formula on the same long double constants;
// the fast path computes F in double-double (D, within 2^-71 |F|), and keeps
// round(D) only when D is farther than a margin from every rounding
// boundary, so that round(L) = round(D).
//
// The error bound. u = 2^-64, the unit roundoff of long double; each of
// Boost's operations errs by at most u of its result, glibc's logl by at
// most one ulp (2u of its result), Horner's rule of degree n by at most
// 2n u of the sum of the terms' magnitudes.
// - x >= 10, y = x - 1 (exact), F = A + B - C with A = log y >= 2.19,
//   B = 1/(2y) <= F/39, C = z P(z) <= F/2000 (z = 1/y^2 <= 1/81): logl 2u A,
//   the reciprocal u B, the sum u (A + B), C's reciprocal, square, product
//   and Horner sum (20u of C) and the last difference u F: |L - F| <= 4.1u |F|.
// - 1 <= x <= 2, t = x - 1, g = x - root, F = R(x) = g (Y + r),
//   r = P(t) / Q(t): t and the first two differences of g are exact, the
//   third errs by u; r errs by 10u P~(t) / Q(t) + |r| (12u Q~(t) / Q(t) + u)
//   (P~, Q~: the sums of the terms' magnitudes), against Y + r >= 0.78; the
//   products and their sum add u (|Y| + |r|) / |Y + r| + u.
// - 0 < x < 1: F = -1/x + R(x + 1): the reciprocal u/x, R's error above,
//   the sum u |F|, and below 2^-11 the rounding of x + 1 (moving R by at
//   most 1.7u).
// - 2 < x < 10, n = ceil(x) - 2: F = sum of 1/(x - j), j = 1..n, plus
//   R(x - n): the n reciprocals (sum s) and the running sums err by at most
//   (n + 1) u s, R as above, the last sum u |F|.
// The fast path's own error is below 2^-71 |F| = u/128 |F| (its largest
// part: the doubles that sum z P(z)'s later terms, digamma_body.h), plus,
// where every argument of a vector is below 2^-5, the plain-double sums of
// the rational's terms from t^2 up: Horner's rule of degree n errs by at
// most 2n 2^-53 (and the left-out low parts by 2^-53) of the terms'
// magnitudes, times t^2 <= 2^-10 in P or Q, times |g| / Q (or |g r| / Q)
// in F, against |F| >= 1/x >= 32: at most 0.19u.
// tools/digamma-bound.py evaluates these bounds over each range (the
// plain sums' share included): at most 2.7u below 0.6, 11u on [0.6, 2],
// 16.3u on (2, 10). So the margins, 2^-60 = 16u below 0.6 and from 10 up,
// 2^-59 = 32u between, cover |L - D| with room to spare (1.97 times at the
// least, on (2, 3)); round(D) is then round(L), Boost's double.
// tools/digamma-verify.R checks it against Boost over 10^9 arguments of
// many kinds.
//
// Where the fast path is off, every argument goes to Boost: other platforms
// (arm64's long double is a 128-bit one, macOS arm64's is the double), Boost
// versions whose formula has not been checked against this one, CPUs
// without AVX2 and FMA (where the generic build would be slower than
// Boost; it runs only when a test forces it), a
// floating-point state other than the default (rounding to nearest, the x87
// unit at 64-bit precision, no flush of subnormals), and a build whose check
// against Boost failed when the package first used it.
#include "floating_point.h"

#include "digamma.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <boost/math/special_functions/digamma.hpp>
#include <boost/version.hpp>

// The fast path is built where it was verified: GCC on x86-64 Linux (the
// x87 long double), with the Boost version whose digamma(double) formula
// this file reproduces. Elsewhere every argument goes to Boost.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    defined(__linux__) && __LDBL_MANT_DIG__ == 64 && BOOST_VERSION == 107400
#define BORVIK_FAST_DIGAMMA 1
#define BORVIK_DIGAMMA_AVX2_BUILD 1
#include <immintrin.h>

#include "digamma_log_table.h"
#else
#define BORVIK_FAST_DIGAMMA 0
#define BORVIK_DIGAMMA_AVX2_BUILD 0
#endif

namespace borvik {

void boost_digamma_vector(const double* x, std::size_t n, double* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = boost::math::digamma(x[i]);
}

#if BORVIK_FAST_DIGAMMA
namespace {

struct dd {
  double hi, lo;
};

// Each build's lanes (digamma_body.h): as wide as its vector unit, so that
// no vector is wider than the build's registers.
#define BORVIK_DG_LANES(n)                                                  \
  const int LANES = n;                                                      \
  typedef double v4d __attribute__((vector_size(8 * n)));                   \
  typedef double v4d_view                                                   \
      __attribute__((vector_size(8 * n), aligned(8), may_alias));           \
  typedef long long v4l __attribute__((vector_size(8 * n)));                \
  struct vdd {                                                              \
    v4d hi, lo;                                                             \
  };

#define BORVIK_DG_INLINE static inline __attribute__((always_inline))

// A long double as the exact sum of two doubles.
dd split_long_double(long double v) {
  const double hi = static_cast<double>(v);
  return dd{hi, static_cast<double>(v - hi)};
}

// Boost's constants for a 53-bit digamma, in Boost's long double, as
// double-doubles (exactly).
struct digamma_constants {
  double root1;
  dd minus_root23;  // -(root2 + root3), to 2^-106 of itself
  double y_1_2;
  dd p_1_2[6], q_1_2[7];
  dd p_large_0;
  double p_large[8];
};

#define BORVIK_LD(x) BOOST_MATH_BIG_CONSTANT(long double, 53, x)

digamma_constants make_constants() {
  digamma_constants c;
  c.root1 = static_cast<double>(static_cast<long double>(1569415565) / 1073741824uL);
  const double root2 = static_cast<double>(
      (static_cast<long double>(381566830) / 1073741824uL) / 1073741824uL);
  const dd root3 =
      split_long_double(BORVIK_LD(0.9016312093258695918615325266959189453125e-19));
  // root2 is a multiple of 2^-60 below 2^-31, root3 below 2^-63.
  const double hi = root2 + root3.hi;
  const double lo = (root3.hi - (hi - root2)) + root3.lo;
  c.minus_root23 = dd{-hi, -lo};
  c.y_1_2 = 0.99558162689208984F;
  const long double p[] = {
      BORVIK_LD(0.25479851061131551), BORVIK_LD(-0.32555031186804491),
      BORVIK_LD(-0.65031853770896507), BORVIK_LD(-0.28919126444774784),
      BORVIK_LD(-0.045251321448739056), BORVIK_LD(-0.0020713321167745952)};
  const long double q[] = {
      BORVIK_LD(1.0), BORVIK_LD(2.0767117023730469),
      BORVIK_LD(1.4606242909763515), BORVIK_LD(0.43593529692665969),
      BORVIK_LD(0.054151797245674225), BORVIK_LD(0.0021284987017821144),
      BORVIK_LD(-0.55789841321675513e-6)};
  const long double large[] = {
      BORVIK_LD(0.083333333333333333333333333333333333333333333333333),
      BORVIK_LD(-0.0083333333333333333333333333333333333333333333333333),
      BORVIK_LD(0.003968253968253968253968253968253968253968253968254),
      BORVIK_LD(-0.0041666666666666666666666666666666666666666666666667),
      BORVIK_LD(0.0075757575757575757575757575757575757575757575757576),
      BORVIK_LD(-0.021092796092796092796092796092796092796092796092796),
      BORVIK_LD(0.083333333333333333333333333333333333333333333333333),
      BORVIK_LD(-0.44325980392156862745098039215686274509803921568627)};
  for (int i = 0; i < 6; ++i) c.p_1_2[i] = split_long_double(p[i]);
  for (int i = 0; i < 7; ++i) c.q_1_2[i] = split_long_double(q[i]);
  c.p_large_0 = split_long_double(large[0]);
  for (int i = 0; i < 8; ++i) c.p_large[i] = static_cast<double>(large[i]);
  return c;
}

#undef BORVIK_LD

// BORVIK_DIGAMMA_ISA: 0 for SSE2 (the generic build), 1 for AVX2 and FMA,
// 2 for AVX-512 (F and DQ) and FMA.
namespace generic_build {
BORVIK_DG_LANES(2)
#define BORVIK_DIGAMMA_ISA 0
#include "digamma_body.h"
#undef BORVIK_DIGAMMA_ISA
}  // namespace generic_build

#if BORVIK_DIGAMMA_AVX2_BUILD
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2_build {
BORVIK_DG_LANES(4)
#define BORVIK_DIGAMMA_ISA 1
#include "digamma_body.h"
#undef BORVIK_DIGAMMA_ISA
}  // namespace avx2_build
#pragma GCC pop_options

// Eight lanes a register: half the instructions of the AVX2 build for the
// same work, so that more vectors' chains of dependent steps overlap in the
// processor's window (the fast path waits on latencies, not on its adders).
#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512dq")
namespace avx512_build {
BORVIK_DG_LANES(8)
#define BORVIK_DIGAMMA_ISA 2
#include "digamma_body.h"
#undef BORVIK_DIGAMMA_ISA
}  // namespace avx512_build
#pragma GCC pop_options
#endif

typedef std::size_t (*fast_function)(const double*, std::size_t, double*,
                                     std::size_t*, double*,
                                     const digamma_constants&);

bool avx2_build_runs() {
#if BORVIK_DIGAMMA_AVX2_BUILD
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

bool avx512_build_runs() {
#if BORVIK_DIGAMMA_AVX2_BUILD
  return avx2_build_runs() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512dq");
#else
  return false;
#endif
}

// The build used unless a test forces the generic one: the AVX-512 build,
// else the AVX2 build, where the CPU runs it; elsewhere none (Boost alone),
// since the generic build takes about 1.5 times Boost's time and would only
// slow a fit down.
fast_function preferred_build() {
#if BORVIK_DIGAMMA_AVX2_BUILD
  if (avx512_build_runs()) return &avx512_build::fast_digamma;
  if (avx2_build_runs()) return &avx2_build::fast_digamma;
#endif
  return nullptr;
}

// A build by name ("generic", "avx2", "avx512"), if this CPU runs it.
fast_function build_named(const char* name) {
  if (std::strcmp(name, "generic") == 0) return &generic_build::fast_digamma;
#if BORVIK_DIGAMMA_AVX2_BUILD
  if (std::strcmp(name, "avx2") == 0 && avx2_build_runs()) {
    return &avx2_build::fast_digamma;
  }
  if (std::strcmp(name, "avx512") == 0 && avx512_build_runs()) {
    return &avx512_build::fast_digamma;
  }
#endif
  return nullptr;
}

std::atomic<fast_function> active_build(preferred_build());

// The default floating-point state, in which Boost's results and the fast
// path's hold: SSE rounding to nearest without flush to zero or
// denormals-are-zero, the x87 unit rounding to nearest at 64-bit precision.
bool default_floating_point_state() {
  unsigned short x87;
  __asm__ __volatile__("fnstcw %0" : "=m"(x87));
  const unsigned int sse = _mm_getcsr();
  return (x87 & 0x0f00) == 0x0300 && (sse & 0xe040) == 0;
}

// Arguments of every kind the fast path takes: each range and its edges,
// the root, integers and half-integers, LDA-like values.
const double check_arguments[] = {
    3.054936363499605e-151, 1e-300, 1e-100, 1e-20, 1e-10,  // 2^-500, ...
    0.02, 0.03, 0.031249999999999997,  // with 1e-10, a vector below 2^-5
    0.00048828125, 0.0004882812500000001,  // 2^-11 and the next double
    1e-4, 0.001, 0.01, 0.05, 0.1, 0.25, 0.3333333333333333, 0.4616321449683623,
    0.5, 0.75, 0.9999999999999999, 1, 1.0000000000000002, 1.25,
    1.4616321449683622, 1.4616321449683624, 1.5, 1.75, 1.9999999999999998, 2,
    2.0000000000000004, 2.5, 3, 3.5, 4.25, 5, 6.75, 7.5, 8, 9.125, 9.5,
    9.999999999999998, 10, 10.000000000000002, 10.5, 11, 12.75, 16, 31.5,
    100, 257.25, 1000.125, 12345.678, 1e5, 1e6, 1e7, 1e10, 1e15,
    4503599627370495.0, 0.0123, 0.0731, 0.2, 0.6, 1.1, 3.7, 25.3, 77.7};

bool build_matches_boost(fast_function build, const digamma_constants& c) {
  const std::size_t n = sizeof check_arguments / sizeof check_arguments[0];
  double fast[sizeof check_arguments / sizeof check_arguments[0]];
  std::size_t failed[sizeof check_arguments / sizeof check_arguments[0]];
  double failed_x[sizeof check_arguments / sizeof check_arguments[0]];
  const std::size_t k = build(check_arguments, n, fast, failed, failed_x, c);
  for (std::size_t f = 0; f < k; ++f) fast[failed[f]] = NAN;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(fast[i])) continue;  // left to Boost
    double boost_value;
    try {
      boost_value = boost::math::digamma(check_arguments[i]);
    } catch (...) {
      return false;
    }
    if (std::memcmp(&boost_value, &fast[i], sizeof fast[i]) != 0) return false;
  }
  return true;
}

// The constants, and whether the builds the CPU runs agree with Boost on the
// table above (checked once, on first use, in the default floating-point
// state).
struct fast_path_state {
  digamma_constants constants;
  bool verified;
};

const fast_path_state& state() {
  static const fast_path_state s = [] {
    fast_path_state st{make_constants(), false};
    st.verified = default_floating_point_state() &&
                  build_matches_boost(&generic_build::fast_digamma, st.constants);
#if BORVIK_DIGAMMA_AVX2_BUILD
    if (st.verified && avx2_build_runs()) {
      st.verified = build_matches_boost(&avx2_build::fast_digamma, st.constants);
    }
    if (st.verified && avx512_build_runs()) {
      st.verified = build_matches_boost(&avx512_build::fast_digamma, st.constants);
    }
#endif
    return st;
  }();
  return s;
}

bool fast_path_usable(fast_function build) {
  return build != nullptr && state().verified && default_floating_point_state();
}

}  // namespace

bool fast_digamma_in_use() {
  return fast_path_usable(active_build.load(std::memory_order_relaxed));
}

void use_generic_digamma(bool generic) {
  active_build.store(generic ? &generic_build::fast_digamma : preferred_build(),
                     std::memory_order_relaxed);
}

namespace {

const std::size_t block = 64;

// Through the fast path in blocks: the arguments it leaves are handed to
// `fallback` block by block, in index order.
template <class Fallback>
void fast_path_blocks(fast_function build, const double* x, std::size_t n,
                      double* out, Fallback fallback) {
  const digamma_constants& c = state().constants;
  std::size_t failed[block];
  double failed_x[block];
  for (std::size_t start = 0; start < n; start += block) {
    const std::size_t m = n - start < block ? n - start : block;
    const std::size_t k = build(x + start, m, out + start, failed, failed_x, c);
    for (std::size_t f = 0; f < k; ++f) out[start + failed[f]] = fallback(failed_x[f]);
  }
}

}  // namespace

void digamma_vector(const double* x, std::size_t n, double* out) {
  const fast_function build = active_build.load(std::memory_order_relaxed);
  if (!fast_path_usable(build)) return boost_digamma_vector(x, n, out);
  fast_path_blocks(build, x, n, out,
                   [](double v) { return boost::math::digamma(v); });
}

void fast_digamma_vector(const double* x, std::size_t n, double* out) {
  const fast_function build = active_build.load(std::memory_order_relaxed);
  if (!fast_path_usable(build)) {
    for (std::size_t i = 0; i < n; ++i) out[i] = NAN;
    return;
  }
  fast_path_blocks(build, x, n, out, [](double) { return double(NAN); });
}

bool fast_digamma_build_vector(const char* name, const double* x, std::size_t n,
                               double* out) {
  const fast_function build = build_named(name);
  if (build == nullptr) return false;
  if (!fast_path_usable(build)) {
    for (std::size_t i = 0; i < n; ++i) out[i] = NAN;
    return true;
  }
  fast_path_blocks(build, x, n, out, [](double) { return double(NAN); });
  return true;
}

#else  // no fast path on this platform or Boost version

bool fast_digamma_in_use() { return false; }

void use_generic_digamma(bool) {}

void digamma_vector(const double* x, std::size_t n, double* out) {
  boost_digamma_vector(x, n, out);
}

void fast_digamma_vector(const double*, std::size_t n, double* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = NAN;
}

bool fast_digamma_build_vector(const char*, const double*, std::size_t,
                               double*) {
  return false;
}

#endif

void digamma_vector_and_one(const double* x, std::size_t n, double extra,
                            double* out, double* extra_out) {
  // The head (x[0], extra, x[1], x[2]) fills one vector of four; the rest
  // of x follows in place.
  double head[4], psi_head[4];
  const std::size_t m = n + 1 < 4 ? n + 1 : 4;
  head[0] = x[0];
  head[1] = extra;
  for (std::size_t i = 2; i < m; ++i) head[i] = x[i - 1];
  digamma_vector(head, m, psi_head);
  out[0] = psi_head[0];
  *extra_out = psi_head[1];
  for (std::size_t i = 2; i < m; ++i) out[i - 1] = psi_head[i];
  digamma_vector(x + (m - 1), n - (m - 1), out + (m - 1));
}

double digamma(double x) {
  double result;
  digamma_vector(&x, 1, &result);
  return result;
}

}  // namespace borvik
