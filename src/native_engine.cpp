// The boundary of _borvik_tane_native_engine: what the engine was built
// with and what it may use, for the R side's default thread count and for
// tests. Its one argument, when TRUE or FALSE, first forces the generic
// build of the fit's loops or lets the CPU choose (fit_kernels.h); NA
// changes nothing. Returns list(openmp, cores, kernels, avx2): whether the
// package was built with OpenMP, the processors this process may run on,
// the build of the loops in use ("avx2" or "generic") and whether the AVX2
// build exists and the CPU can run it.
#include "arma_setup.h"

#include "fit_kernels.h"
#include "r_boundary.h"
#include "thread_team.h"

using namespace borvik;

extern "C" SEXP _borvik_tane_native_engine(SEXP generic_kernelsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  const int generic = boundary::scalar_argument<int>(generic_kernelsSEXP);
  if (generic != NA_INTEGER) use_generic_kernels(generic != 0);
  Rcpp::Shield<SEXP> openmp(Rf_ScalarLogical(built_with_openmp()));
  Rcpp::Shield<SEXP> cores(Rf_ScalarInteger(available_cores()));
  Rcpp::Shield<SEXP> kernels(Rf_mkString(kernels_in_use()));
  Rcpp::Shield<SEXP> avx2(Rf_ScalarLogical(avx2_kernels_available()));
  result = boundary::named_list({{"openmp", openmp},
                                 {"cores", cores},
                                 {"kernels", kernels},
                                 {"avx2", avx2}});
  return result;
  END_RCPP
}
