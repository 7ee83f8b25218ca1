// The boundary of _borvik_tane_native_engine: what the engine was built
// with and what it may use, for the R side's default thread count and for
// tests. Its two arguments are switches for tests, each TRUE, FALSE or NA
// (no change): the first forces the generic build of the fit's loops or
// lets the CPU choose (fit_kernels.h); the second keeps zero counts in the
// fit's documents even where leaving them out changes no bit (lda_fit.h).
// Returns list(openmp, cores, kernels, avx2, keep_zero_counts): whether the
// package was built with OpenMP, the processors this process may run on,
// the build of the loops in use ("avx2" or "generic"), whether the AVX2
// build exists and the CPU can run it, and the second switch.
#include "arma_setup.h"

#include "fit_kernels.h"
#include "lda_fit.h"
#include "r_boundary.h"
#include "thread_team.h"

using namespace borvik;

extern "C" SEXP _borvik_tane_native_engine(SEXP generic_kernelsSEXP,
                                           SEXP keep_zero_countsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  const int keep = boundary::scalar_argument<int>(keep_zero_countsSEXP);
  const int generic = boundary::scalar_argument<int>(generic_kernelsSEXP);
  if (generic != NA_INTEGER) use_generic_kernels(generic != 0);
  if (keep != NA_INTEGER) keep_zero_counts(keep != 0);
  Rcpp::Shield<SEXP> openmp(Rf_ScalarLogical(built_with_openmp()));
  Rcpp::Shield<SEXP> cores(Rf_ScalarInteger(available_cores()));
  Rcpp::Shield<SEXP> kernels(Rf_mkString(kernels_in_use()));
  Rcpp::Shield<SEXP> avx2(Rf_ScalarLogical(avx2_kernels_available()));
  Rcpp::Shield<SEXP> kept(Rf_ScalarLogical(zero_counts_kept()));
  result = boundary::named_list({{"openmp", openmp},
                                 {"cores", cores},
                                 {"kernels", kernels},
                                 {"avx2", avx2},
                                 {"keep_zero_counts", kept}});
  return result;
  END_RCPP
}
