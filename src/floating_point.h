// No fused multiply-adds in this package's code. A compiler that may
// contract a * b + c into one rounding (GCC and Clang do by default on
// arm64, ppc64 and s390x) would give other bits than a machine that rounds
// twice, and the fit promises the same bits everywhere. Contraction is
// switched off here, in the source rather than by a compiler flag, so that
// the package's compiler flags stay portable. The pragma covers every
// function defined after it in the unit, the library headers' templates
// included, so every unit includes this header before any other.
#ifndef BORVIK_TANE_FLOATING_POINT_H
#define BORVIK_TANE_FLOATING_POINT_H

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#endif
