// The engine's only contact with the R interpreter: random variates from R's
// generator and the user-interrupt check. Keeping them here lets the rest of
// the engine read as plain numerical code.
//
// All three must be called on R's main thread, inside the random-number
// scope that the registered routine holds open for the whole call.
#ifndef BORVIK_TANE_R_SERVICES_H
#define BORVIK_TANE_R_SERVICES_H

#include "arma_setup.h"

namespace borvik {

// One Gamma(shape 100, scale 0.01) variate: mean 1, variance 0.01. Used for
// the initial topic-word parameters and for every document's start values.
inline double draw_start_value() { return ::Rf_rgamma(100.0, 0.01); }

// One uniform variate on the open interval (0, 1).
inline double draw_uniform() { return ::Rf_runif(0.0, 1.0); }

// Lets R act on a pending user interrupt, or on anything else R checks at
// that point (setTimeLimit() limits, for one). R_CheckUserInterrupt() runs
// under R's unwind protection: if R jumps, the jump is caught, carried up as
// an Rcpp::LongjumpException so that every C++ frame unwinds, and resumed by
// the call wrapper. The caller's handlers thus see R's own interrupt
// condition or error, exactly as for plain R code; a calling handler that
// resumes lets the fit go on.
inline void check_user_interrupt() {
  Rcpp::unwindProtect([]() -> SEXP {
    R_CheckUserInterrupt();
    return R_NilValue;
  });
}

}  // namespace borvik

#endif
