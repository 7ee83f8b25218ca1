#!/usr/bin/env python3
# The error bound behind the fast digamma's margins (src/digamma.cpp): how
# far Boost's long double result L may lie from the exact value F of Boost's
# own formula (its constants, its recurrence), relative to |F|, in units of
# u = 2^-64 (long double's unit roundoff), on each range of x below 10.
# Each long double operation errs by at most u of its result; Horner's rule
# of degree n by at most 2n u times the sum of the terms' magnitudes. The
# bound is a smooth function of x, taken at a fine geometric grid of each
# range.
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


def bound(x):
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


RANGES = [(2 ** -500, 0.125, 60), (0.125, 0.6, 60), (0.6, 1, 59), (1, 2, 59),
          (2, 3, 59), (3, 10, 59)]


def main():
    steps = 20000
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
