// Bulk Gamma(100, 0.01) draws with R's own generator, replicated (see
// start_draws.h for what the unit promises).
//
// The replica follows R 4.2.2's sources, the same floating-point operations
// in the same order, so that every double and every word of the state come
// out as R's:
//   src/main/RNG.c      MT_genrand(), MT_sgenrand(), fixup(), unif_rand()
//                       for MERSENNE_TWISTER, RNG_Init() (set.seed())
//   src/nmath/snorm.c   norm_rand(), INVERSION
//   src/nmath/qnorm.c   qnorm5(), for lower_tail = 1, log_p = 0, mu = 0,
//                       sigma = 1
//   src/nmath/sexp.c    exp_rand()
//   src/nmath/rgamma.c  rgamma(), algorithm GD (shape a >= 1)
// R: Copyright (C) 1995, 1996 Robert Gentleman and Ross Ihaka; Copyright
// (C) 1997-2022 The R Core Team; Mersenne-Twister Copyright (C) 1997, 1999
// Makoto Matsumoto and Takuji Nishimura; AS 241 (C) 1988 Royal Statistical
// Society. Distributed under the GNU General Public License, version 2 or
// later, as this package is.
//
// R is compiled with -O2 and no -ffast-math; this unit is too, and without
// contracted multiply-adds (floating_point.h), so that no expression is
// evaluated with other roundings than R's. log, exp, expm1 and sqrt are the
// C library's, as in R.
#include "floating_point.h"

#include <Rcpp.h>

#include <R_ext/Random.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "start_draws.h"
#include "thread_team.h"

namespace borvik {

namespace {

constexpr int N = 624;
constexpr int M = 397;
constexpr std::uint32_t MATRIX_A = 0x9908b0dfU;
constexpr std::uint32_t UPPER_MASK = 0x80000000U;
constexpr std::uint32_t LOWER_MASK = 0x7fffffffU;
constexpr std::uint32_t TEMPERING_MASK_B = 0x9d2c5680U;
constexpr std::uint32_t TEMPERING_MASK_C = 0xefc60000U;

// .Random.seed: the kind code, mti, then the 624 words.
constexpr R_xlen_t seed_length = 2 + N;
// R's codes: Mersenne-Twister is kind 3, Inversion normal kind 4; the
// code is kind + 100 * normal kind + 10000 * sample kind.
constexpr int mersenne_twister = 3;
constexpr int inversion = 4;

constexpr double shape = 100.0;
constexpr double scale = 0.01;

template <bool Count>
inline void tally(draw_branches* b, long long draw_branches::*field) {
  if (Count) ++(b->*field);
}

inline std::uint32_t temper(std::uint32_t y) {
  y ^= (y >> 11);
  y ^= (y << 7) & TEMPERING_MASK_B;
  y ^= (y << 15) & TEMPERING_MASK_C;
  y ^= (y >> 18);
  return y;
}

void mt_sgenrand(mt_state& g, std::uint32_t seed) {
  for (int i = 0; i < N; i++) {
    g.mt[i] = seed & 0xffff0000U;
    seed = 69069 * seed + 1;
    g.mt[i] |= (seed & 0xffff0000U) >> 16;
    seed = 69069 * seed + 1;
  }
  g.mti = N;
}

template <bool Count>
double mt_genrand(mt_state& g, draw_branches* b) {
  static const std::uint32_t mag01[2] = {0x0, MATRIX_A};
  std::uint32_t* mt = g.mt;
  int mti = g.mti;
  if (mti >= N) {  // generate N words at one time
    int kk;
    if (mti == N + 1) mt_sgenrand(g, 4357);
    for (kk = 0; kk < N - M; kk++) {
      const std::uint32_t y = (mt[kk] & UPPER_MASK) | (mt[kk + 1] & LOWER_MASK);
      mt[kk] = mt[kk + M] ^ (y >> 1) ^ mag01[y & 0x1];
    }
    for (; kk < N - 1; kk++) {
      const std::uint32_t y = (mt[kk] & UPPER_MASK) | (mt[kk + 1] & LOWER_MASK);
      mt[kk] = mt[kk + (M - N)] ^ (y >> 1) ^ mag01[y & 0x1];
    }
    const std::uint32_t y = (mt[N - 1] & UPPER_MASK) | (mt[0] & LOWER_MASK);
    mt[N - 1] = mt[M - 1] ^ (y >> 1) ^ mag01[y & 0x1];
    mti = 0;
    tally<Count>(b, &draw_branches::refills);
  }
  const std::uint32_t y = temper(mt[mti++]);
  g.mti = mti;
  return (static_cast<double>(y) * 2.3283064365386963e-10);
}

constexpr double i2_32m1 = 2.328306437080797e-10;  // 1 / (2^32 - 1)

template <bool Count>
inline double unif_rand(mt_state& g, draw_branches* b) {
  // fixup(): 0 and 1 are never returned.
  const double x = mt_genrand<Count>(g, b);
  if (x <= 0.0) {
    tally<Count>(b, &draw_branches::zero_uniforms);
    return 0.5 * i2_32m1;
  }
  if ((1.0 - x) <= 0.0) return 1.0 - 0.5 * i2_32m1;
  return x;
}

// qnorm5()'s value for |q| <= .425, q = p - 0.5: AS 241's central
// rational function.
inline double qnorm_central(double q) {
  const double r = .180625 - q * q;
  return q * (((((((r * 2509.0809287301226727 +
                    33430.575583588128105) * r + 67265.770927008700853) * r +
                  45921.953931549871457) * r + 13731.693765509461125) * r +
                1971.5909503065514427) * r + 133.14166789178437745) * r +
              3.387132872796366608)
         / (((((((r * 5226.495278852854561 +
                  28729.085735721942674) * r + 39307.89580009271061) * r +
                21213.794301586595867) * r + 5394.1960214247511077) * r +
              687.1870074920579083) * r + 42.313330701600911252) * r + 1.);
}

// qnorm5()'s value for |q| > .425: the tails, r = sqrt(-log(min(p, 1-p))).
template <bool Count>
double qnorm_tails(double p, double q, draw_branches* b) {
  double r, val;
  r = std::log((q > 0) ? (0.5 - p + 0.5) : p);
  r = std::sqrt(-r);
  if (r <= 5.) {
    tally<Count>(b, &draw_branches::normal_tail);
    r += -1.6;
    val = (((((((r * 7.7454501427834140764e-4 +
                 .0227238449892691845833) * r + .24178072517745061177) *
               r + 1.27045825245236838258) * r +
              3.64784832476320460504) * r + 5.7694972214606914055) *
            r + 4.6303378461565452959) * r +
           1.42343711074968357734)
          / (((((((r *
                   1.05075007164441684324e-9 + 5.475938084995344946e-4) *
                  r + .0151986665636164571966) * r +
                 .14810397642748007459) * r + .68976733498510000455) *
               r + 1.6763848301838038494) * r +
              2.05319162663775882187) * r + 1.);
  } else if (r >= 816) {
    // Only reached with log_p in R; kept as R has it.
    val = r * M_SQRT2;
  } else {
    tally<Count>(b, &draw_branches::normal_far_tail);
    r += -5.;
    val = (((((((r * 2.01033439929228813265e-7 +
                 2.71155556874348757815e-5) * r +
                .0012426609473880784386) * r + .026532189526576123093) *
              r + .29656057182850489123) * r +
             1.7848265399172913358) * r + 5.4637849111641143699) *
           r + 6.6579046435011037772)
          / (((((((r *
                   2.04426310338993978564e-15 + 1.4215117583164458887e-7) *
                  r + 1.8463183175100546818e-5) * r +
                 7.868691311456132591e-4) * r + .0148753612908506148525)
               * r + .13692988092273580531) * r +
              .59983220655588793769) * r + 1.);
  }
  if (q < 0.0) val = -val;
  return val;
}

// qnorm5(p, 0, 1, lower_tail = TRUE, log_p = FALSE).
template <bool Count>
double qnorm_standard(double p, draw_branches* b) {
  const double mu = 0.0, sigma = 1.0;
  if (std::isnan(p)) return p + mu + sigma;
  if (p < 0 || p > 1) return R_NaN;
  if (p == 0) return R_NegInf;
  if (p == 1) return R_PosInf;
  const double p_ = p;
  const double q = p_ - 0.5;
  double val;
  if (std::fabs(q) <= .425) {
    tally<Count>(b, &draw_branches::normal_central);
    val = qnorm_central(q);
  } else {
    val = qnorm_tails<Count>(p_, q, b);
  }
  return mu + sigma * val;
}

// The words a shared stretch of draws reads (draw_shared() below): the
// generator's words from a position on, in a ring of 2^ring_bits words, up
// to `end`. A draw that would read past the end marks the reader exhausted
// and is made again once more words are there.
constexpr unsigned ring_bits = 18;
constexpr std::size_t ring_mask = (std::size_t(1) << ring_bits) - 1;

struct word_reader {
  const std::uint32_t* ring;
  std::size_t pos;
  std::size_t end;
  bool exhausted;
};

inline bool exhausted(const mt_state&) { return false; }
inline bool exhausted(const word_reader& r) { return r.exhausted; }

// unif_rand() of the next word, as from the generator itself.
template <bool Count>
inline double unif_rand(word_reader& r, draw_branches* b) {
  if (r.pos >= r.end) {
    r.exhausted = true;
    return 0.5;
  }
  const double x = static_cast<double>(temper(r.ring[r.pos++ & ring_mask])) *
                   2.3283064365386963e-10;
  if (x <= 0.0) {
    tally<Count>(b, &draw_branches::zero_uniforms);
    return 0.5 * i2_32m1;
  }
  if ((1.0 - x) <= 0.0) return 1.0 - 0.5 * i2_32m1;
  return x;
}

// norm_rand(), INVERSION: unif_rand() alone is not precise enough.
template <bool Count, typename G>
inline double norm_rand(G& g, draw_branches* b) {
  const int BIG = 134217728;  // 2^27
  double u1 = unif_rand<Count>(g, b);
  const bool below_half = u1 < 0.5;
  u1 = static_cast<int>(BIG * u1) + unif_rand<Count>(g, b);
  if (below_half && u1 / BIG >= 0.5) tally<Count>(b, &draw_branches::rounded_to_half);
  return qnorm_standard<Count>(u1 / BIG, b);
}

template <bool Count, typename G>
double exp_rand(G& g, draw_branches* b) {
  // q[k-1] = sum(log(2)^k / k!), k = 1, .., n
  static const double q[] = {
      0.6931471805599453, 0.9333736875190459, 0.9888777961838675,
      0.9984959252914960, 0.9998292811061389, 0.9999833164100727,
      0.9999985691438767, 0.9999998906925558, 0.9999999924734159,
      0.9999999995283275, 0.9999999999728814, 0.9999999999985598,
      0.9999999999999289, 0.9999999999999968, 0.9999999999999999,
      1.0000000000000000};
  double a = 0.;
  double u = unif_rand<Count>(g, b);
  while (u <= 0. || u >= 1.) u = unif_rand<Count>(g, b);
  for (;;) {
    u += u;
    if (u > 1.) break;
    a += q[0];
  }
  u -= 1.;
  if (u <= q[0]) {
    tally<Count>(b, &draw_branches::exp_short);
    return a + u;
  }
  tally<Count>(b, &draw_branches::exp_long);
  int i = 0;
  double ustar = unif_rand<Count>(g, b), umin = ustar;
  do {
    ustar = unif_rand<Count>(g, b);
    if (umin > ustar) umin = ustar;
    i++;
  } while (u > q[i]);
  return a + umin * q[0];
}

// rgamma()'s constants for one shape a >= 1, as its steps 1 and 4 compute
// them.
struct gd_constants {
  double a, s2, s, d, q0, b, si, c;
};

gd_constants gd_for(double a) {
  const double sqrt32 = 5.656854;
  const double q1 = 0.04166669, q2 = 0.02083148, q3 = 0.00801191,
               q4 = 0.00144121, q5 = -7.388e-5, q6 = 2.4511e-4, q7 = 2.424e-4;
  gd_constants k;
  k.a = a;
  k.s2 = a - 0.5;
  k.s = std::sqrt(k.s2);
  k.d = sqrt32 - k.s * 12.0;
  const double r = 1.0 / a;
  k.q0 = ((((((q7 * r + q6) * r + q5) * r + q4) * r + q3) * r + q2) * r + q1) * r;
  if (a <= 3.686) {
    k.b = 0.463 + k.s + 0.178 * k.s2;
    k.si = 1.235;
    k.c = 0.195 / k.s - 0.079 + 0.16 * k.s;
  } else if (a <= 13.022) {
    k.b = 1.654 + 0.0076 * k.s2;
    k.si = 1.68 / k.s + 0.275;
    k.c = 0.062 / k.s + 0.024;
  } else {
    k.b = 1.77;
    k.si = 0.75;
    k.c = 0.1515 / k.s;
  }
  return k;
}

const gd_constants& start_constants() {
  static const gd_constants k = gd_for(shape);
  return k;
}

// The quotient q of steps 6 and 10, for t and v = t / (s + s).
template <bool Count>
inline double gd_quotient(const gd_constants& k, double t, double v, draw_branches* br,
                          long long draw_branches::*small_v,
                          long long draw_branches::*large_v) {
  const double a1 = 0.3333333, a2 = -0.250003, a3 = 0.2000062,
               a4 = -0.1662921, a5 = 0.1423657, a6 = -0.1367177,
               a7 = 0.1233795;
  if (std::fabs(v) <= 0.25) {
    tally<Count>(br, small_v);
    return k.q0 + 0.5 * t * t * ((((((a7 * v + a6) * v + a5) * v + a4) * v
                                   + a3) * v + a2) * v + a1) * v;
  }
  tally<Count>(br, large_v);
  return k.q0 - k.s * t + 0.25 * t * t + (k.s2 + k.s2) * std::log(1.0 + v);
}

// rgamma(a, scale) for a >= 1: algorithm GD.
template <bool Count, typename G>
double rgamma_gd(G& g, const gd_constants& k, double scale_,
                 draw_branches* br) {
  const double s = k.s, d = k.d, b = k.b, si = k.si, c = k.c;
  double e, q, t, u, v, w, x, ret_val;

  // Step 2: t = standard normal deviate, x = (s,1/2)-normal deviate;
  // immediate acceptance.
  t = norm_rand<Count>(g, br);
  x = s + 0.5 * t;
  ret_val = x * x;
  if (t >= 0.0) {
    tally<Count>(br, &draw_branches::immediate);
    return scale_ * ret_val;
  }
  // Step 3: squeeze acceptance.
  u = unif_rand<Count>(g, br);
  if (d * u <= t * t * t) {
    tally<Count>(br, &draw_branches::squeeze);
    return scale_ * ret_val;
  }
  // Step 5: no quotient test if x is not positive.
  if (x > 0.0) {
    // Step 6: v and the quotient q.
    v = t / (s + s);
    q = gd_quotient<Count>(k, t, v, br, &draw_branches::quotient_small_v,
                           &draw_branches::quotient_large_v);
    // Step 7: quotient acceptance.
    if (std::log(1.0 - u) <= q) {
      tally<Count>(br, &draw_branches::quotient_accept);
      return scale_ * ret_val;
    }
  }
  for (;;) {
    // Step 8: e = standard exponential deviate, u = (-1, 1)-uniform
    // deviate, t = (b,si)-double exponential sample.
    if (exhausted(g)) return 0.0;
    tally<Count>(br, &draw_branches::hat_tries);
    e = exp_rand<Count>(g, br);
    u = unif_rand<Count>(g, br);
    u = u + u - 1.0;
    if (u < 0.0)
      t = b - si * e;
    else
      t = b + si * e;
    // Step 9: rejection if t < tau(1).
    if (t >= -0.71874483771719) {
      // Step 10: v and the quotient q.
      v = t / (s + s);
      q = gd_quotient<Count>(k, t, v, br, &draw_branches::hat_small_v,
                             &draw_branches::hat_large_v);
      // Step 11: hat acceptance; if q is not positive, back to step 8.
      if (q > 0.0) {
        w = std::expm1(q);
        if (c * std::fabs(u) <= w * std::exp(e - 0.5 * t * t)) break;
        tally<Count>(br, &draw_branches::hat_reject);
      } else {
        tally<Count>(br, &draw_branches::hat_q_not_positive);
      }
    } else {
      tally<Count>(br, &draw_branches::hat_below_tau);
    }
  }
  x = s + 0.5 * t;
  return scale_ * x * x;
}

// rgamma_gd() for n draws, several at a time. Most draws end at step 2 (t
// >= 0, two uniforms) or at steps 3 to 7 (three uniforms), and t >= 0 when
// the normal's first uniform is at least 0.5 (the normal's p is then at
// least 0.5, but for p rounded up to 0.5 from below). So the uniforms of
// the next draws can be read ahead from the words left before a refill,
// assuming that, and their normal deviates computed side by side, where
// one after the other each would wait for the last (a deviate is a long
// chain of dependent operations). Each draw is then finished in order with
// R's steps; one that needs step 8, or whose t does not have the sign
// assumed, is made by rgamma_gd() from its own first word, and the reading
// ahead starts again after it. Near a refill, draws are made one by one.
// The doubles and the words used are R's either way.
void draw_native(mt_state& g, double* out, std::size_t n) {
  const gd_constants& k = start_constants();
  const int BIG = 134217728;  // norm_rand()'s 2^27
  constexpr int ahead = 16;
  constexpr int span = 3 * ahead;  // words read ahead at most
  double uniforms[span];
  double p[ahead], t[ahead], u[ahead];
  bool two_words[ahead];
  int first[ahead];
  std::size_t i = 0;
  while (i < n) {
    // As many draws ahead as the words left before the refill allow.
    const int most = g.mti < 0 || g.mti > N ? 0 : std::min(ahead, (N - g.mti) / 3);
    if (most < 2) {
      out[i++] = rgamma_gd<false>(g, k, scale, nullptr);
      continue;
    }
    // unif_rand() of each word ahead, without advancing (fixup()'s second
    // case cannot arise: a word gives at most 1 - 2^-32).
    const std::uint32_t* words = g.mt + g.mti;
    for (int w = 0; w < 3 * most; ++w) {
      const double x = static_cast<double>(temper(words[w])) * 2.3283064365386963e-10;
      uniforms[w] = x <= 0.0 ? 0.5 * i2_32m1 : x;
    }
    int pos = 0, m = 0;
    int after[ahead];
    for (; m < most && i + m < n; ++m) {
      first[m] = pos;
      double u1 = uniforms[pos];
      two_words[m] = u1 >= 0.5;
      u1 = static_cast<int>(BIG * u1) + uniforms[pos + 1];
      p[m] = u1 / BIG;
      u[m] = uniforms[pos + 2];  // step 3's uniform, if t < 0
      pos += two_words[m] ? 2 : 3;
      after[m] = pos;
    }
    // qnorm_standard() of each p, for p in (0, 1) (norm_rand()'s are):
    // the central function for all, without a branch, then the tails'
    // values where they apply.
    // The tails' indices are gathered first, so that their values (one in
    // seven) are computed without a branch that goes either way.
    int tails[ahead];
    int n_tails = 0;
    for (int j = 0; j < m; ++j) {
      const double q = p[j] - 0.5;
      t[j] = 0.0 + 1.0 * qnorm_central(q);
      tails[n_tails] = j;
      n_tails += std::fabs(q) <= .425 ? 0 : 1;
    }
    for (int h = 0; h < n_tails; ++h) {
      const int j = tails[h];
      t[j] = 0.0 + 1.0 * qnorm_tails<false>(p[j], p[j] - 0.5, nullptr);
    }
    int done = 0;
    for (; done < m; ++done) {
      const double tj = t[done];
      const bool immediate = tj >= 0.0;
      if (immediate != two_words[done]) break;
      const double x = k.s + 0.5 * tj;
      const double ret_val = x * x;
      // Steps 2 and 3 return the same value: one branch, nearly always
      // taken, where R has two that go either way (u is not R's draw when
      // t >= 0, and then not used).
      const bool squeezed = k.d * u[done] <= tj * tj * tj;
      if (immediate | squeezed) {
        out[i + done] = scale * ret_val;
        continue;
      }
      // Steps 5 to 7 as rgamma_gd() takes them.
      if (!(x > 0.0)) break;
      const double q = gd_quotient<false>(k, tj, tj / (k.s + k.s), nullptr,
                                          &draw_branches::quotient_small_v,
                                          &draw_branches::quotient_large_v);
      if (!(std::log(1.0 - u[done]) <= q)) break;
      out[i + done] = scale * ret_val;
    }
    i += static_cast<std::size_t>(done);
    if (done < m) {
      // Draw `done` from its first word, by R's steps in full.
      g.mti += first[done];
      out[i++] = rgamma_gd<false>(g, k, scale, nullptr);
    } else {
      g.mti += after[m - 1];
    }
  }
}

// ---- Draws shared over a team ----------------------------------------------
//
// A draw reads two words, three, or (rarely) more, from where the last one
// ended, so where each draw starts is known only once the draws before it
// are made. But the draw that would start at a given word depends on the
// words alone: the team works it out for every word position ahead (the
// candidate: its value and the number of words it reads; one of its
// threads makes the words by R's refills), and R's thread walks the
// candidates from the stretch's first word, each draw's start being the
// last one's start plus its word count. Every value is made by
// rgamma_gd()'s steps from the words R's generator would give it, so the
// doubles and the final state are R's.
//
// The words go into a ring, positions counted from the first word of the
// generator's array as it stands (block 0; block b + 1 is block b
// refilled), in groups of group_blocks blocks. While the team makes group
// j's candidates (reading on into group j + 1, which is ready) and one of
// its threads refills group j + 2's words, R's thread walks group j - 1's
// candidates: four groups of words and two of candidates are in use at
// once.
constexpr std::size_t group_blocks = 64;
constexpr std::size_t group_words = group_blocks * N;
constexpr std::size_t positions_per_share = 1024;
static_assert(4 * group_words <= ring_mask + 1, "the ring holds four groups");
static_assert(group_words % positions_per_share == 0, "whole shares");

// Block b >= 1 of the words from block b - 1, as MT_genrand()'s refill.
void refill_block(std::uint32_t* ring, std::size_t b) {
  static const std::uint32_t mag01[2] = {0x0, MATRIX_A};
  const std::size_t from = (b - 1) * N, to = b * N;
  const auto old = [&](int i) { return ring[(from + i) & ring_mask]; };
  const auto fresh = [&](int i) -> std::uint32_t& { return ring[(to + i) & ring_mask]; };
  int kk;
  for (kk = 0; kk < N - M; kk++) {
    const std::uint32_t y = (old(kk) & UPPER_MASK) | (old(kk + 1) & LOWER_MASK);
    fresh(kk) = old(kk + M) ^ (y >> 1) ^ mag01[y & 0x1];
  }
  for (; kk < N - 1; kk++) {
    const std::uint32_t y = (old(kk) & UPPER_MASK) | (old(kk + 1) & LOWER_MASK);
    fresh(kk) = fresh(kk + (M - N)) ^ (y >> 1) ^ mag01[y & 0x1];
  }
  const std::uint32_t y = (old(N - 1) & UPPER_MASK) | (fresh(0) & LOWER_MASK);
  fresh(N - 1) = fresh(M - 1) ^ (y >> 1) ^ mag01[y & 0x1];
}

// The candidates of the positions from `from` to from + positions_per_share
// - 1, with the words up to `words_end` (at least two past the last
// position). Most draws end at step 2 or at steps 3 to 7 (two or three
// words: see draw_native()): their normal deviates are computed side by
// side for all the positions, and each finished by R's steps; a draw that
// needs step 8 is made by rgamma_gd() in full.
void make_candidates(const std::uint32_t* ring, std::size_t from,
                     std::size_t words_end, double* value, std::uint16_t* used) {
  const gd_constants& k = start_constants();
  const int BIG = 134217728;  // norm_rand()'s 2^27
  constexpr std::size_t n = positions_per_share;
  double u[n + 2], t[n];
  for (std::size_t i = 0; i < n + 2; ++i) {
    // unif_rand() of the word (fixup()'s second case cannot arise).
    const double x =
        static_cast<double>(temper(ring[(from + i) & ring_mask])) * 2.3283064365386963e-10;
    u[i] = x <= 0.0 ? 0.5 * i2_32m1 : x;
  }
  // A loop of its own, without a branch, so that the compiler may compute
  // several positions' deviates in one vector.
  double p[n];
  for (std::size_t i = 0; i < n; ++i) {
    p[i] = (static_cast<int>(BIG * u[i]) + u[i + 1]) / BIG;
    t[i] = 0.0 + 1.0 * qnorm_central(p[i] - 0.5);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double q = p[i] - 0.5;
    if (std::fabs(q) > .425) t[i] = 0.0 + 1.0 * qnorm_tails<false>(p[i], q, nullptr);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t slot = (from + i) & ring_mask;
    const double ti = t[i];
    const double x = k.s + 0.5 * ti;
    const double ret_val = x * x;
    if (ti >= 0.0) {
      value[slot] = scale * ret_val;
      used[slot] = 2;
      continue;
    }
    if (k.d * u[i + 2] <= ti * ti * ti) {
      value[slot] = scale * ret_val;
      used[slot] = 3;
      continue;
    }
    if (x > 0.0) {
      const double q = gd_quotient<false>(k, ti, ti / (k.s + k.s), nullptr,
                                          &draw_branches::quotient_small_v,
                                          &draw_branches::quotient_large_v);
      if (std::log(1.0 - u[i + 2]) <= q) {
        value[slot] = scale * ret_val;
        used[slot] = 3;
        continue;
      }
    }
    word_reader r = {ring, from + i, words_end, false};
    value[slot] = rgamma_gd<false>(r, k, scale, nullptr);
    const std::size_t c = r.pos - (from + i);
    used[slot] = r.exhausted || c > 65535 ? 0 : static_cast<std::uint16_t>(c);
  }
}

// The generator whose next word is at position pos (>= its first word):
// the block of the last word read, and mti just after it, as R leaves it.
mt_state state_at(const std::vector<std::uint32_t>& ring, const mt_state& start,
                  std::size_t pos) {
  if (pos == static_cast<std::size_t>(start.mti)) return start;
  mt_state g;
  const std::size_t last = pos - 1;
  const std::size_t block = last / N;
  for (int i = 0; i < N; ++i) g.mt[i] = ring[(block * N + i) & ring_mask];
  g.mti = static_cast<int>(last % N) + 1;
  return g;
}

// n draws from g (0 <= g.mti <= N) into out, as described above; the
// team's R thread runs no check (its loops are the quiet team's).
// between(state) runs on R's thread after each group's walk, with the
// generator at the walk's position; false stops the draws. Returns the
// number of values drawn, and leaves g after them.
template <typename Between>
std::size_t draw_shared_native(mt_state& g, double* out, std::size_t n,
                               const thread_team& quiet, Between&& between) {
  const gd_constants& k = start_constants();
  std::vector<std::uint32_t> ring(ring_mask + 1);
  std::vector<double> value(ring_mask + 1);
  std::vector<std::uint16_t> used(ring_mask + 1);
  const mt_state start = g;
  std::copy(g.mt, g.mt + N, ring.begin());
  std::size_t blocks = 1;
  while (blocks < 2 * group_blocks) refill_block(ring.data(), blocks++);

  std::size_t pos = static_cast<std::size_t>(g.mti);
  std::size_t drawn = 0;
  bool done = false, stopped = false;
  for (std::size_t j = 0; !done && !stopped; ++j) {
    const std::size_t first = j * group_words;
    const std::size_t words_end = blocks * N;
    const auto side = [&] {
      if (j == 0) return;
      const std::size_t group_end = first;  // of group j - 1
      while (drawn < n && pos < group_end) {
        std::size_t c = used[pos & ring_mask];
        double v = value[pos & ring_mask];
        if (c == 0) {
          // Its words ran out when it was worked out: again, with the
          // next group's words.
          word_reader r = {ring.data(), pos, words_end, false};
          v = rgamma_gd<false>(r, k, scale, nullptr);
          if (r.exhausted) {
            // Longer than two groups of words: by the generator itself.
            g = state_at(ring, start, pos);
            draw_native(g, out + drawn, 1);
            ++drawn;
            stopped = true;
            return;
          }
          c = r.pos - pos;
        }
        out[drawn++] = v;
        pos += c;
      }
      done = drawn == n;
    };
    // Item 0 refills the words of group j + 2, the others make group j's
    // candidates.
    quiet.run_beside(side, 1 + group_words / positions_per_share,
                     [&](std::size_t s, const task_context&) {
      if (s == 0) {
        for (std::size_t b = 0; b < group_blocks; ++b) {
          refill_block(ring.data(), words_end / N + b);
        }
        return;
      }
      make_candidates(ring.data(), first + (s - 1) * positions_per_share,
                      words_end, value.data(), used.data());
    });
    blocks += group_blocks;
    if (stopped) return drawn;
    g = state_at(ring, start, pos);
    if (!done && !between(static_cast<const mt_state&>(g))) return drawn;
  }
  return drawn;
}

// ---- R's side -------------------------------------------------------------

enum class replica_status { unchecked, on, off };
replica_status status_ = replica_status::unchecked;
long long native_values_ = 0;
long long hand_overs_ = 0;
long long shared_values_ = 0;
bool spoil_ = false;

// The first draws of every hand-over, made both ways.
constexpr std::size_t checked_draws = 4;

SEXP seeds_symbol() {
  static SEXP symbol = Rf_install(".Random.seed");
  return symbol;
}

SEXP seeds_binding() { return Rf_findVarInFrame(R_GlobalEnv, seeds_symbol()); }

// R's state written out to .Random.seed; R's errors (an allocation that
// fails) reach the caller as C++ exceptions.
SEXP put_state() {
  Rcpp::unwindProtect([]() -> SEXP {
    PutRNGstate();
    return R_NilValue;
  });
  return seeds_binding();
}

bool holds_mersenne_twister(SEXP seeds) {
  if (TYPEOF(seeds) != INTSXP || XLENGTH(seeds) != seed_length) return false;
  const int code = INTEGER(seeds)[0];
  return code >= 0 && code % 100 == mersenne_twister &&
         code % 10000 / 100 == inversion && INTEGER(seeds)[1] >= 0;
}

void read_state(SEXP seeds, mt_state& g) {
  g.mti = INTEGER(seeds)[1];
  std::memcpy(g.mt, INTEGER(seeds) + 2, sizeof g.mt);
}

bool same_state(SEXP seeds, const mt_state& g) {
  return INTEGER(seeds)[1] == g.mti &&
         std::memcmp(g.mt, INTEGER(seeds) + 2, sizeof g.mt) == 0;
}

// `g` (with kind code `code`) into .Random.seed and R's generator. No R
// code has run since R wrote .Random.seed, so its vector is R's own and
// nothing else refers to it; written in place, it costs no allocation.
void write_state(int code, const mt_state& g) {
  SEXP seeds = seeds_binding();
  if (TYPEOF(seeds) != INTSXP || XLENGTH(seeds) != seed_length || MAYBE_SHARED(seeds)) {
    seeds = PROTECT(Rf_allocVector(INTSXP, seed_length));
    Rf_defineVar(seeds_symbol(), seeds, R_GlobalEnv);
    UNPROTECT(1);
  }
  INTEGER(seeds)[0] = code;
  INTEGER(seeds)[1] = g.mti;
  std::memcpy(INTEGER(seeds) + 2, g.mt, sizeof g.mt);
  GetRNGstate();
}

struct fixture {
  mt_state state;
  std::size_t draws;
};

std::vector<fixture> fixtures() {
  std::vector<fixture> out;
  // set.seed() states: every branch of the algorithm but the deep normal
  // tail is reached many times over in this many draws (the tests count
  // them).
  out.push_back({start_draws_internal::seeded_state(20261226), 60000});
  // A word of 0 (fixed up to 2^-33) and then 2^-32: the normal deviate of
  // p = 2^-32 / 2^27, qnorm's deep tail; then the draws go on through a
  // refill.
  mt_state planted = start_draws_internal::seeded_state(7);
  planted.mti = 1;
  planted.mt[1] = start_draws_internal::untempered(0);
  planted.mt[2] = start_draws_internal::untempered(1);
  out.push_back({planted, 2000});
  // A first uniform just below 0.5 and a second just below 1, whose sum
  // rounds to 2^26: p = 0.5 and t = 0, where the bulk draws assume t < 0.
  mt_state half = start_draws_internal::seeded_state(13);
  half.mti = 1;
  half.mt[1] = start_draws_internal::untempered(0x80000000U - 32U);
  half.mt[2] = start_draws_internal::untempered(0xffffffffU);
  out.push_back({half, 500});
  // mti of 625: R seeds its words with 4357 first.
  mt_state unseeded = start_draws_internal::seeded_state(11);
  unseeded.mti = N + 1;
  out.push_back({unseeded, 700});
  return out;
}

// The replica against R on the fixtures, with R's generator set to each
// fixture in turn and then put back exactly as the user had it (`user`,
// the .Random.seed R has just written).
bool self_check(SEXP user) {
  std::vector<int> saved(INTEGER(user), INTEGER(user) + seed_length);
  const int code = saved[0];
  bool same = true;
  for (const fixture& f : fixtures()) {
    write_state(code, f.state);
    std::vector<double> by_r(f.draws), native(f.draws);
    for (double& x : by_r) x = ::Rf_rgamma(shape, scale);
    SEXP after = put_state();
    mt_state g = f.state;
    draw_native(g, native.data(), native.size());
    same = same && std::memcmp(by_r.data(), native.data(),
                               by_r.size() * sizeof(double)) == 0 &&
           same_state(after, g);
  }
  SEXP seeds = seeds_binding();
  std::copy(saved.begin(), saved.end(), INTEGER(seeds));
  GetRNGstate();
  return same;
}

}  // namespace

start_value_source::start_value_source(bool native) : native_(native) {}

start_value_source::~start_value_source() { give_back(); }

bool start_value_source::take() {
  SEXP seeds = put_state();
  if (!holds_mersenne_twister(seeds)) return false;
  if (status_ == replica_status::unchecked) {
    status_ = self_check(seeds) ? replica_status::on : replica_status::off;
    seeds = seeds_binding();
  }
  if (status_ == replica_status::off) return false;
  read_state(seeds, state_);
  code_ = INTEGER(seeds)[0];
  held_ = true;
  ++hand_overs_;
  return true;
}

void start_value_source::draw(double* out, std::size_t n) {
  std::size_t i = 0;
  if (native_ && !held_ && n > 0) {
    if (take()) {
      // The first draws both ways from the user's state: R's, with R's
      // generator as it is, then R's state against the replica's.
      const std::size_t m = std::min(n, checked_draws);
      mt_state g = state_;
      double native[checked_draws];
      draw_native(g, native, m);
      if (spoil_) {
        std::uint64_t bits;
        std::memcpy(&bits, &native[m - 1], sizeof bits);
        bits ^= 1;
        std::memcpy(&native[m - 1], &bits, sizeof bits);
        spoil_ = false;
      }
      for (; i < m; ++i) out[i] = ::Rf_rgamma(shape, scale);
      SEXP after = put_state();
      if (std::memcmp(out, native, m * sizeof(double)) == 0 && same_state(after, g)) {
        state_ = g;
      } else {
        status_ = replica_status::off;
        held_ = false;  // R's generator has made the draws: it is current
      }
    } else {
      // Not for this stretch: another generator, or the replica is off.
      native_ = false;
    }
  }
  if (held_) {
    draw_native(state_, out + i, n - i);
    native_values_ += static_cast<long long>(n - i);
    return;
  }
  for (; i < n; ++i) out[i] = ::Rf_rgamma(shape, scale);
}

bool start_value_source::retake(const mt_state& expected) {
  SEXP seeds = put_state();
  if (!holds_mersenne_twister(seeds) || !same_state(seeds, expected)) return false;
  code_ = INTEGER(seeds)[0];
  state_ = expected;
  held_ = true;
  return true;
}

void start_value_source::draw_shared(double* out, std::size_t n,
                                     const thread_team& team) {
  // The first draws as draw() makes them: R's generator taken, and the
  // hand-over's check.
  std::size_t i = std::min(n, checked_draws);
  draw(out, i);
  const no_poll quiet;
  const thread_team quiet_team(team, quiet);
  // After a native draw, R's mti is at most 624, as the shared draws need.
  while (i < n && held_) {
    const std::size_t m = draw_shared_native(
        state_, out + i, n - i, quiet_team, [&](const mt_state& at) {
          // The check may run R code, which may draw: the words made ahead
          // are still the generator's only if R's state is where it was
          // left.
          bool checked = false;
          team.poll([&] {
            state_ = at;
            give_back();
            checked = true;
          });
          return !checked || retake(at);
        });
    native_values_ += static_cast<long long>(m);
    shared_values_ += static_cast<long long>(m);
    i += m;
  }
  if (i < n) draw(out + i, n - i);
}

void start_value_source::give_back() {
  if (!held_) return;
  held_ = false;
  write_state(code_, state_);
}

namespace start_draws_internal {

const char* status() {
  switch (status_) {
    case replica_status::unchecked:
      return "unchecked";
    case replica_status::on:
      return "on";
    default:
      return "off";
  }
}

long long native_values() { return native_values_; }
long long hand_overs() { return hand_overs_; }
long long shared_values() { return shared_values_; }

void draw_bulk(mt_state& state, double* out, std::size_t n) {
  draw_native(state, out, n);
}

void draw_counted(mt_state& state, double* out, std::size_t n,
                  draw_branches& branches) {
  const gd_constants& k = start_constants();
  for (std::size_t i = 0; i < n; ++i) out[i] = rgamma_gd<true>(state, k, scale, &branches);
}

mt_state seeded_state(int seed) {
  // RNG_Init(): 50 rounds of scrambling, then one word per element of the
  // seed vector (mti's too), and mti set to 624.
  std::uint32_t s = static_cast<std::uint32_t>(seed);
  for (int j = 0; j < 50; j++) s = (69069 * s + 1);
  std::uint32_t words[1 + N];
  for (int j = 0; j < 1 + N; j++) {
    s = (69069 * s + 1);
    words[j] = s;
  }
  mt_state g;
  g.mti = N;
  std::memcpy(g.mt, words + 1, sizeof g.mt);
  return g;
}

std::uint32_t untempered(std::uint32_t y) {
  // The tempering steps undone, last first; a shift-xor is undone by
  // repeating it until the shifted bits are exhausted.
  std::uint32_t x = y ^ (y >> 18);
  y = x;
  for (int i = 0; i < 3; ++i) y = x ^ ((y << 15) & TEMPERING_MASK_C);
  x = y;
  for (int i = 0; i < 5; ++i) y = x ^ ((y << 7) & TEMPERING_MASK_B);
  x = y;
  for (int i = 0; i < 3; ++i) y = x ^ (y >> 11);
  return y;
}

std::size_t fixture_count() { return fixtures().size(); }
mt_state fixture_state(std::size_t i) { return fixtures().at(i).state; }
std::size_t fixture_draws(std::size_t i) { return fixtures().at(i).draws; }
void spoil_next_check() { spoil_ = true; }

}  // namespace start_draws_internal

}  // namespace borvik
