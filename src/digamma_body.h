// The fast evaluation of digamma behind digamma.h, several arguments side
// by side, included by digamma.cpp once for each build, inside the build's
// namespace, after it defines: v4d and v4l, LANES doubles and 64-bit
// integers side by side (eight in the AVX-512 build, four in the AVX2
// one, two in the generic one: each build's register); v4d_view, a may_alias, 8-byte-aligned
// v4d for loads and stores; vdd, a pair of v4d; and BORVIK_DIGAMMA_ISA, the
// build's instruction set (0: SSE2, 1: AVX2 and FMA, 2: AVX-512 and FMA)
// for its fused multiply-subtract and mask tests. Each lane is
// computed on its own, so a result does not depend on its neighbours nor on
// the build. No include guard on purpose.
//
// Every step is double-double arithmetic (a value is hi + lo, |lo| at most
// half an ulp of hi) with contraction off: a product's rounding error is
// found exactly, by a fused multiply-subtract where written below or by
// Dekker's splitting, and both give the same two doubles, so the two builds
// agree bit for bit. Every helper is inlined: no vector crosses a function
// boundary.

BORVIK_DG_INLINE v4d splat(double x) { return x - v4d{}; }
BORVIK_DG_INLINE v4d select(v4l m, v4d a, v4d b) { return m ? a : b; }
// Whether any lane of a mask is set, from the lanes' sign bits (a mask's
// lanes are all ones or all zeros) in one instruction.
BORVIK_DG_INLINE bool any_lane(v4l m) {
#if BORVIK_DIGAMMA_ISA == 2
  return _mm512_movepi64_mask((__m512i)m) != 0;
#elif BORVIK_DIGAMMA_ISA == 1
  return _mm256_movemask_pd((__m256d)m) != 0;
#else
  return _mm_movemask_pd((__m128d)m) != 0;
#endif
}

// a + b exactly, as hi + lo.
BORVIK_DG_INLINE vdd two_sum(v4d a, v4d b) {
  const v4d s = a + b;
  const v4d bb = s - a;
  return vdd{s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly, for |a| >= |b| (or a = 0).
BORVIK_DG_INLINE vdd fast_two_sum(v4d a, v4d b) {
  const v4d s = a + b;
  return vdd{s, b - (s - a)};
}

// a * b exactly, as hi + lo (no overflow: |a|, |b| below 2^995 here).
BORVIK_DG_INLINE vdd two_prod(v4d a, v4d b) {
  const v4d p = a * b;
#if BORVIK_DIGAMMA_ISA == 2
  return vdd{p, (v4d)_mm512_fmsub_pd((__m512d)a, (__m512d)b, (__m512d)p)};
#elif BORVIK_DIGAMMA_ISA == 1
  return vdd{p, (v4d)_mm256_fmsub_pd((__m256d)a, (__m256d)b, (__m256d)p)};
#else
  const v4d split = splat(134217729.0);  // 2^27 + 1
  const v4d ta = split * a, tb = split * b;
  const v4d ah = ta - (ta - a), al = a - ah;
  const v4d bh = tb - (tb - b), bl = b - bh;
  return vdd{p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
#endif
}

// The usual double-double operations; each errs by a few units of 2^-104
// of its operands' magnitude.
BORVIK_DG_INLINE vdd dd_add(vdd a, vdd b) {
  const vdd s = two_sum(a.hi, b.hi);
  return fast_two_sum(s.hi, s.lo + (a.lo + b.lo));
}

BORVIK_DG_INLINE vdd dd_neg(vdd a) { return vdd{-a.hi, -a.lo}; }

BORVIK_DG_INLINE vdd dd_mul(vdd a, vdd b) {
  const vdd p = two_prod(a.hi, b.hi);
  return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// a + b c, the product's parts summed into the sum's without normalising
// the product first (one exact sum fewer on the way).
BORVIK_DG_INLINE vdd dd_add_mul(vdd a, vdd b, vdd c) {
  const vdd p = two_prod(b.hi, c.hi);
  const vdd s = two_sum(a.hi, p.hi);
  return fast_two_sum(s.hi, s.lo + ((a.lo + p.lo) + (b.hi * c.lo + b.lo * c.hi)));
}

BORVIK_DG_INLINE vdd dd_mul_d(vdd a, v4d b) {
  const vdd p = two_prod(a.hi, b);
  return fast_two_sum(p.hi, p.lo + a.lo * b);
}

// The quotient's correction is the remainder (found exactly) times the
// reciprocal, which errs by 2^-53 of a term already 2^-52 below the
// quotient. The leading quotient and the reciprocal are two divisions side
// by side, and the remainder's low terms are summed apart from its high
// ones, for a shorter chain of dependent steps. b's low part may be a few
// units of b.hi's last place (the unnormalised sums of compensated_horner).
BORVIK_DG_INLINE vdd dd_div(vdd a, vdd b) {
  const v4d inv = splat(1.0) / b.hi;
  const v4d q1 = a.hi / b.hi;
  const vdd p = two_prod(q1, b.hi);
  // a - q1 * b; a.hi - p.hi is exact, the two being within a few ulps.
  const v4d rem = ((a.hi - p.hi) - p.lo) + (a.lo - q1 * b.lo);
  return fast_two_sum(q1, rem * inv);
}

BORVIK_DG_INLINE vdd dd_recip(v4d y) {
  const v4d q1 = splat(1.0) / y;
  const vdd p = two_prod(q1, y);
  return fast_two_sum(q1, ((splat(1.0) - p.hi) - p.lo) * q1);
}

BORVIK_DG_INLINE vdd dd_splat(dd c) { return vdd{splat(c.hi), splat(c.lo)}; }

// c[0] + c[1] t + ... + c[n-1] t^(n-1) by Horner's rule in doubles, the
// exact rounding errors of each step (and the coefficients' low parts)
// summed alongside: as accurate as Horner's rule in double-double (within
// about 2n^2 2^-106 of the sum of the terms' magnitudes), at the latency of
// the plain one. The steps that add c[i] for i >= ordered add a coefficient
// at least as large as the running product (checked for the rational's
// coefficients over t in [0, 1]), where the cheaper exact sum holds.
// With exact < n - 1, the terms from c[exact] up are summed by the plain
// Horner's rule first (their rounding errors and the coefficients' low
// parts left out), for small t, where those terms are far below the result.
// The result is unnormalised: hi is the plain sum, lo the sum of the
// errors, a few units of hi's last place where the terms do not cancel.
BORVIK_DG_INLINE vdd compensated_horner(const dd* c, int n, int ordered, v4d t,
                                        int exact) {
  v4d s = splat(c[n - 1].hi);
  v4d e = splat(c[n - 1].lo);
  int i = n - 2;
  if (exact < n - 1) {
    e = splat(0.0);
    for (; i >= exact; --i) s = splat(c[i].hi) + s * t;
  }
  for (; i >= 0; --i) {
    const vdd p = two_prod(s, t);
    const vdd sum = i >= ordered ? fast_two_sum(splat(c[i].hi), p.hi)
                                 : two_sum(p.hi, splat(c[i].hi));
    s = sum.hi;
    e = e * t + ((p.lo + sum.lo) + splat(c[i].lo));
  }
  return vdd{s, e};
}

// Boost's recurrence and rational approximation for 2^-500 <= x < 10:
//   x < 1:       -1/x + R(x + 1);
//   1 <= x <= 2: R(x);
//   2 < x < 10:  1/(x-1) + ... + 1/(x-n) + R(x - n), x - n in (1, 2];
// with R(x) = (x - root) (Y + P(x - 1) / Q(x - 1)) on [1, 2], Boost's
// rational approximation for a 53-bit result.
BORVIK_DG_INLINE vdd small_range(v4d x, const digamma_constants& c) {
  const v4l below_1 = x < splat(1.0);
  // The reciprocals' sum in doubles, its rounding errors summed alongside.
  v4d sum = splat(0.0);
  v4d sum_error = splat(0.0);
  if (any_lane(below_1)) {
    const vdd r = dd_recip(x);
    sum = select(below_1, -r.hi, sum);
    sum_error = select(below_1, -r.lo, sum_error);
  }
  for (int i = 0; i < 8; ++i) {  // each x - 1 is exact
    const v4l above_2 = x > splat(2.0);
    if (!any_lane(above_2)) break;
    x = select(above_2, x - splat(1.0), x);
    const vdd q = dd_recip(x);
    const vdd s = two_sum(sum, select(above_2, q.hi, splat(0.0)));
    sum = s.hi;
    sum_error += s.lo + select(above_2, q.lo, splat(0.0));
  }
  // The rational's t = x - 1 is x itself below 1 (Boost's (x + 1) - 1 from
  // 2^-11 up; below, its rounding of x + 1 shifts R by under 2^-63 against
  // a result above 2000, covered by the error bound, digamma.cpp). g =
  // t + (1 - root1) - (root2 + root3): the first sum is formed exactly; it
  // is a multiple of 2^-54 where it is small, and root2 + root3 lies at
  // least 2^-55.8 from every such multiple, so |g| >= 2^-56 and the last
  // sum's rounding stays below 2^-80 of g.
  const v4d t = select(below_1, x, x - splat(1.0));
  const vdd g = dd_add(two_sum(t, splat(1.0 - c.root1)), dd_splat(c.minus_root23));
  // |p_i| >= |t P_(i+1)(t)| for i >= 2 (at most 0.52 of it), and
  // |q_i| >= |t Q_(i+1)(t)| for i >= 1 (at most 0.95 of it).
  // Below 2^-5 (x itself, where the result's magnitude exceeds 32), the
  // terms of P and Q from t^2 up are summed in plain doubles: their
  // rounding errors and left-out low parts move the result by under
  // 2^-66 of it (the error bound, digamma.cpp).
  // P changes sign on [0, 1], so its sum is normalised; Q >= 1 has only
  // positive terms but a last one of -5.6e-7 t^6, so its errors stay a few
  // units of its last place, as dd_div takes them.
  vdd p, q;
  if (any_lane(~(x < splat(0.03125)))) {
    p = compensated_horner(c.p_1_2, 6, 2, t, 6);
    q = compensated_horner(c.q_1_2, 7, 1, t, 7);
  } else {
    p = compensated_horner(c.p_1_2, 6, 2, t, 2);
    q = compensated_horner(c.q_1_2, 7, 1, t, 2);
  }
  p = fast_two_sum(p.hi, p.lo);
  // sum + g (Y + P/Q) as (sum + g Y) + g (P/Q): the first part is formed
  // while P and Q are, which takes an addition off the longest chain of
  // dependent steps.
  const vdd lead = dd_add(fast_two_sum(sum, sum_error), dd_mul_d(g, splat(c.y_1_2)));
  return dd_add_mul(lead, g, dd_div(p, q));
}

// log(y) for 9 <= y < 2^52. y = 2^e m with m in [1, 2); inv, from the cell
// of m's leading 8 fraction bits, makes m * inv = 1 + r with |r| < 2^-8,
// formed exactly; log(y) = e log 2 - log(inv) + log1p(r), the series of
// log1p kept to r^9 (what is left is below 2^-83).
BORVIK_DG_INLINE vdd log_large(v4d y) {
  const v4l bits = (v4l)y;
  const v4l m_bits = (bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL;
  const v4d m = (v4d)m_bits;
  // e + 2^52 as a double, less 2^52: e as a double (0 <= e < 52 here).
  const v4l e_bits = ((bits >> 52) - 1023) | 0x4330000000000000LL;
  const v4d ed = (v4d)e_bits - splat(4503599627370496.0);  // 2^52
  const v4l cell = (bits >> 44) & 0xff;
  v4d inv, table_hi, table_lo;
  for (int j = 0; j < LANES; ++j) {
    const digamma_detail::log_cell& lc = digamma_detail::log_table[cell[j]];
    inv[j] = lc.inv;
    table_hi[j] = lc.hi;
    table_lo[j] = lc.lo;
  }
  const vdd p = two_prod(m, inv);
  const vdd r = fast_two_sum(p.hi - splat(1.0), p.lo);  // p.hi - 1 is exact
  const v4d rh = r.hi;
  // r^3 (1/3 - r/4 + r^2/5 - ... + r^6/9): below 2^-24, so doubles will do.
  const v4d tail =
      rh * rh * rh *
      (splat(1.0 / 3) +
       rh * (splat(-0.25) +
             rh * (splat(0.2) +
                   rh * (splat(-1.0 / 6) +
                         rh * (splat(1.0 / 7) +
                               rh * (splat(-0.125) + rh * splat(1.0 / 9)))))));
  const vdd sq = two_prod(rh, rh);
  const vdd half_r2 = vdd{splat(0.5) * sq.hi, splat(0.5) * (sq.lo + splat(2.0) * rh * r.lo)};
  vdd log1p_r = dd_add(r, dd_neg(half_r2));
  log1p_r = dd_add(log1p_r, vdd{tail, splat(0.0)});
  vdd result = two_prod(ed, splat(digamma_detail::ln2_hi));
  result = dd_add(result, vdd{ed * splat(digamma_detail::ln2_lo), splat(0.0)});
  result = dd_add(result, vdd{table_hi, table_lo});
  return dd_add(result, log1p_r);
}

// Boost's asymptotic series for 10 <= x < 2^52 with y = x - 1 (exact):
//   log(y) + 1/(2y) - z P(z), z = 1/y^2, P of 8 terms.
// z P(z) = z (P_0 + z S(z)) is below 2^-9.9; z S, below 2^-13.2, is
// summed in doubles: its rounding, under 2^-64.6, times z (at most 2^-6.3)
// stays under 2^-71 of the result (at least 2.19).
BORVIK_DG_INLINE vdd large_range(v4d x, const digamma_constants& c) {
  const v4d y = x - splat(1.0);
  const vdd z = dd_div(vdd{splat(1.0), splat(0.0)}, two_prod(y, y));
  v4d s = splat(c.p_large[7]);
  for (int i = 6; i >= 1; --i) s = splat(c.p_large[i]) + z.hi * s;
  const vdd zp = dd_mul(z, dd_add(dd_splat(c.p_large_0), vdd{z.hi * s, splat(0.0)}));
  const vdd q = dd_recip(y);
  const vdd half_recip = vdd{splat(0.5) * q.hi, splat(0.5) * q.lo};
  return dd_add(dd_add(log_large(y), half_recip), dd_neg(zp));
}

// Rounds v to doubles where each is safely away from a rounding boundary:
// its distance to the nearest midpoint between doubles must exceed 2^-m of
// its magnitude (the margin of the error bound, digamma.cpp), and the
// rounded value must not be a power of two (where the spacing of doubles
// changes). margin = 2^-m. v is normalised (as every double-double
// operation here leaves it): v.hi is v rounded to nearest. Returns the
// lanes that hold.
BORVIK_DG_INLINE v4l round_with_margin(vdd v, v4d margin, v4d* out) {
  const vdd n = v;
  const v4l bits = (v4l)n.hi;
  const v4l exponent = bits & 0x7ff0000000000000LL;
  // Half an ulp of n.hi is 2^(E - 53); |lo| + 2^-m |n.hi| must stay below
  // it, and the 1 - 2^-20 more than covers the rounding of that sum. A
  // result below 2^-923 never occurs here; leaving it out keeps half_ulp
  // normal.
  const v4d half_ulp = (v4d)(exponent - (53LL << 52));
  const v4d abs_lo = (v4d)((v4l)n.lo & 0x7fffffffffffffffLL);
  const v4d abs_hi = (v4d)(bits & 0x7fffffffffffffffLL);
  *out = n.hi;
  return ((bits & 0x000fffffffffffffLL) != 0) & (exponent >= (100LL << 52)) &
         (abs_lo + margin * abs_hi < half_ulp * splat(0.9999990463256836));  // 1 - 2^-20
}

// LANES arguments: Boost's digamma where it is certain; the lanes that hold.
BORVIK_DG_INLINE v4l fast_digamma_lanes(v4d x, const digamma_constants& c, v4d* out) {
  const v4l in_range = (x >= splat(3.054936363499605e-151)) &  // 2^-500
                       (x < splat(4503599627370496.0));       // 2^52
  const v4l large = x >= splat(10.0);
  // Arguments out of range are computed as 1.5 (and not kept).
  x = select(in_range, x, splat(1.5));
  vdd v;
  if (!any_lane(large)) {
    v = small_range(x, c);
  } else if (!any_lane(~large)) {
    v = large_range(x, c);
  } else {
    // The large lanes are computed as 2^-6, which keeps the cheaper sums
    // of small_range for small neighbours.
    const vdd s = small_range(select(large, splat(0.015625), x), c);
    const vdd l = large_range(select(large, x, splat(16.0)), c);
    v = vdd{select(large, l.hi, s.hi), select(large, l.lo, s.lo)};
  }
  // The margins (digamma.cpp): 2^-60 below 0.6 and from 10 up, 2^-59
  // between.
  const v4d margin =
      select(large | (x < splat(0.6)), splat(8.673617379884035e-19),  // 2^-60
             splat(1.734723475976807e-18));                            // 2^-59
  return in_range & round_with_margin(v, margin, out);
}

// out[i] = Boost's digamma(x[i]) where it is certain. The others are left
// to the caller: their indices and arguments go, in index order, to
// failed[] and failed_x[] (x[i] is read before out[i] is written, so out
// may be x); returns how many.
std::size_t fast_digamma(const double* x, std::size_t n, double* out,
                         std::size_t* failed, double* failed_x,
                         const digamma_constants& c) {
  std::size_t i = 0, k = 0;
  for (; i + LANES <= n; i += LANES) {
    v4d r;
    const v4d xv = *reinterpret_cast<const v4d_view*>(x + i);
    const v4l m = fast_digamma_lanes(xv, c, &r);
    if (any_lane(~m)) {
      for (int j = 0; j < LANES; ++j) {
        if (m[j]) continue;
        failed[k] = i + j;
        failed_x[k++] = xv[j];
      }
    }
    *reinterpret_cast<v4d_view*>(out + i) = r;
  }
  if (i < n) {
    v4d rest = splat(1.5);
    for (std::size_t j = 0; i + j < n; ++j) rest[j] = x[i + j];
    v4d r;
    const v4l m = fast_digamma_lanes(rest, c, &r);
    for (std::size_t j = 0; i + j < n; ++j) {
      out[i + j] = r[j];
      if (m[j]) continue;
      failed[k] = i + j;
      failed_x[k++] = rest[j];
    }
  }
  return k;
}
