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

// Throws Rcpp::internal::InterruptedException when the user has asked for an
// interrupt. R's own interrupt jump is caught by R_ToplevelExec, so it never
// crosses the C++ frames; the call wrapper re-raises it once they are gone.
inline void check_user_interrupt() { Rcpp::checkUserInterrupt(); }

}  // namespace borvik

#endif
