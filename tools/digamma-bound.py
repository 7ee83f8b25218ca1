#!/usr/bin/env python3
# The error bound behind the fast digamma's margins (src/digamma.cpp): how
# far Boost's long double result L may lie from the exact value F of Boost's
# own formula (its constants, its recurrence), relative to |F|, in units of
# u = 2^-64 (long double's unit roundoff), on each range of x below 10.
# Each long double operation errs by at most u of its result; Horner's rule
# of degree n by at most 2n u times the sum of the terms' magnitudes. The
# bound is a smooth function of x, taken at a fine geometric grid of each
# range.
# Below 2^-5 the fast path itself sums the terms of P and Q from t^2 up in
# plain doubles (src/digamma_body.h); that error, relative to |F|, is added
# to the bound there (tiny_sums_bound).
# Prints each range's largest bound and the margin the source uses there.
# Run: python3 tools/digamma-bound.py
from mpmath import digamma

P = [0.25479851061131551, -0.32555031186804491, -0.65031853770896507,
     -0.28919126444774784, -0.045251321448739056, -0.0020713321167745952]
Q = [1.0, 2.0767117023730469, 1.4606242909763515, 0.43593529692665969,
     0.054151797245674225, 0.0021284987017821144, -0.55789841321675513e-6]
Y = 0.99558162689208984


def poly(c, t):
    return sum(ci * t ** i for i, ci in enumerate(c))


def rational_bound(x):
    """Relative error of Boost's R(x) = g (Y + P(t) / Q(t)) on [1, 2]."""
    t = x - 1
    p, q = poly(P, t), poly(Q, t)
    p_abs, q_abs = poly([abs(c) for c in P], t), poly([abs(c) for c in Q], t)
    r = p / q
    # P's Horner sum, Q's (relative to Q) and the division.
    dr = 10 * p_abs / q + abs(r) * (12 * q_abs / q + 1)
    # r's error against Y + r; g's one rounding; the products g Y and g r;
    # their sum.
    return dr / abs(Y + r) + 1 + (abs(Y) + abs(r)) / abs(Y + r) + 1


def tiny_sums_bound(x):
    """The fast path's own error below 2^-5, relative to |F|, in u.

    The terms of degree 2 up of P and Q, H(t) = c2 + c3 t + ... , are
    summed by Horner's rule in doubles on the coefficients' leading doubles:
    Horner's rule of degree n errs by at most gamma(2n) times the sum of the
    terms' magnitudes, gamma(k) = k e / (1 - k e), e = 2^-53, and each
    left-out low part is at most e of its coefficient. The compensated steps
    that follow add t^2 times that error to P (or Q); F = -1/x + g (Y + P/Q)
    moves by |g| (dP + |P/Q| dQ) / Q (to first order; the factor 1.001
    covers the rest).
    """
    e = 2.0 ** -53
    t = x

    def top_error(c):
        n = len(c) - 3  # degree of c[2] + c[3] t + ...
        gamma = 2 * n * e / (1 - 2 * n * e)
        return (gamma + e) * sum(abs(ci) * t ** i for i, ci in enumerate(c[2:]))

    p, q = poly(P, t), poly(Q, t)
    g = t - 0.46163214496836234126  # Boost's root less 1, to far below 2^-64
    r = float(digamma(x + 1))
    f = -1 / x + r
    df = abs(g) * (t * t * top_error(P) + abs(p / q) * t * t * top_error(Q)) / q
    return 1.001 * df / abs(f) / 2.0 ** -64


def bound(x):
    if x < 2 ** -5:
        return formula_bound(x) + tiny_sums_bound(x)
    return formula_bound(x)


def formula_bound(x):
    f = float(digamma(x))
    if 1 <= x <= 2:
        return rational_bound(x)
    if x < 1:
        # -1/x rounded once; R at x + 1 (x + 1 itself rounded below 2^-11,
        # which moves R by at most 1.7u); the sum.
        r = float(digamma(x + 1))
        shift = 1.7 if x < 2 ** -11 else 0
        return (1 / x + rational_bound(x + 1) * abs(r) + shift + abs(f)) / abs(f)
    # 2 < x < 10: n reciprocals of sum s, each rounded, and n - 1 running
    # sums (each at most s) rounded; R at x - n; the last sum.
    n, y, s = 0, x, 0.0
    while y > 2:
        y -= 1
        n += 1
        s += 1 / y
    r = float(digamma(y))
    return (s + n * s + rational_bound(y) * abs(r) + abs(f)) / abs(f)


RANGES = [(2 ** -500, 2 ** -5, 60), (2 ** -5, 0.125, 60), (0.125, 0.6, 60), (0.6, 1, 59), (1, 2, 59),
          (2, 3, 59), (3, 10, 59)]


def main():
    steps = 20000
    worst_tiny = max(tiny_sums_bound(2 ** -5 * (2 ** -495) ** (k / steps))
                     for k in range(steps + 1))
    print("x below 2^-5: the plain sums of P and Q add at most %.3f u" % worst_tiny)
    for lo, hi, m in RANGES:
        worst = 0.0
        for k in range(steps + 1):
            x = lo * (hi / lo) ** (k / steps)
            if x < 10:
                worst = max(worst, bound(x))
        margin = 2.0 ** (64 - m)
        print("x in [%-8.3g, %-4g): bound %5.2f u, margin 2^-%d = %3.0f u, %.1f times"
              % (lo, hi, worst, m, margin, margin / worst))


if __name__ == "__main__":
    main()
