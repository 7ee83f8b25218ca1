// The package's one digamma: boost::math::digamma under Boost's default
// policy, bit for bit, errors included. A pole (0 or a negative integer)
// throws boost::wrapexcept<std::domain_error>, a result beyond the double
// range (+Inf, or a subnormal argument) throws
// boost::wrapexcept<std::overflow_error>, and NaN and -Inf spread silently,
// all exactly as Boost does.
//
// Most arguments take a faster evaluation of Boost's own formula
// (digamma.cpp) that is kept only where it provably rounds to Boost's
// double; the rest, and every argument on a build or in a state where that
// proof does not hold, are handed to Boost itself.
#ifndef BORVIK_TANE_DIGAMMA_H
#define BORVIK_TANE_DIGAMMA_H

#include <cstddef>

namespace borvik {

double digamma(double x);

// out[i] = digamma(x[i]) for i = 0..n-1. Boost is asked in index order, so
// of several bad arguments the first raises its error. out may be x.
void digamma_vector(const double* x, std::size_t n, double* out);

// out[i] = digamma(x[i]) for i = 0..n-1 (n >= 1) and *extra_out =
// digamma(extra), Boost asked in the order x[0], extra, x[1], ..., x[n-1]
// (the first bad one raises its error), in fewer vectors of the fast path
// than two calls would take. out may be x.
void digamma_vector_and_one(const double* x, std::size_t n, double extra,
                            double* out, double* extra_out);

// For tests and tools: Boost's digamma alone, element by element.
void boost_digamma_vector(const double* x, std::size_t n, double* out);

// For tests and tools: the fast results alone, NaN where digamma() would
// ask Boost (every element, when the fast path is off).
void fast_digamma_vector(const double* x, std::size_t n, double* out);

// For tests and tools: the fast results of one build ("generic", "avx2" or
// "avx512"), as fast_digamma_vector() gives them; false, and out left
// alone, where that build is not compiled in or the CPU cannot run it.
bool fast_digamma_build_vector(const char* build, const double* x,
                               std::size_t n, double* out);

// Whether the fast path is in use: compiled in for this platform and Boost
// version, a build of it chosen, passed the check against Boost made when
// first used, and the floating-point state is the default one.
bool fast_digamma_in_use();

// Forces the generic build of the fast path (true) or lets the CPU choose
// (false): the AVX-512 build where the CPU has AVX-512 (F, DQ), AVX2 and
// FMA, else the AVX2 build where it has AVX2 and FMA, else Boost alone,
// which is faster than the generic build. The fit's switch of builds
// (fit_kernels.h) calls it. Only between calls, on R's thread.
void use_generic_digamma(bool generic);

}  // namespace borvik

#endif
