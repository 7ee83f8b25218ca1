// The one place that configures the linear-algebra library; every unit of
// the package that uses it includes this first, before any other header.
//
// - No fused multiply-adds (floating_point.h).
// - 64-bit words: sizes and indices are 64-bit, so oversized requests fail
//   with the library's plain size messages and a negative count (seen as a
//   huge unsigned size) is refused instead of allocated.
// - Printed exceptions: the library writes "\nerror: <message>" to Rcpp's
//   error stream (R's error console) before it throws, so a user sees the
//   linear-algebra failure on the console as well as in the R error. Only R's
//   thread may run anything that can throw such an error.
// - No OpenMP inside the library: the package runs its own parallel loops
//   (thread_team.h), and the library's element-wise loops must not start
//   threads of their own inside them.
// Bounds checks stay on: the index errors are part of the package's contract.
#ifndef BORVIK_TANE_ARMA_SETUP_H
#define BORVIK_TANE_ARMA_SETUP_H

#include "floating_point.h"

#ifdef ARMA_NO_DEBUG
#error "the package relies on the linear-algebra library's bounds checks"
#endif

#ifndef ARMA_64BIT_WORD
#define ARMA_64BIT_WORD 1
#endif
#ifndef ARMA_PRINT_EXCEPTIONS
#define ARMA_PRINT_EXCEPTIONS 1
#endif
#ifndef ARMA_DONT_USE_OPENMP
#define ARMA_DONT_USE_OPENMP 1
#endif

#include <RcppArmadillo.h>

#endif
