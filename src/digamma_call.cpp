// The boundary of _borvik_tane_digamma_engine, for tests and tools: the
// package's digamma (digamma.h) over a double vector, element by element.
// path is "engine" (the package's digamma, as the fit uses it), "boost"
// (Boost's digamma alone) or "fast" (the fast results alone, NaN where the
// engine would ask Boost), or "generic", "avx2" or "avx512" (the fast
// results of that build of the fast path, an error where the CPU cannot
// run it). Boost's errors reach R as the C++ errors they are, through
// Rcpp's boundary, as they do from a fit.
#include "arma_setup.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "digamma.h"

extern "C" SEXP _borvik_tane_digamma_engine(SEXP xSEXP, SEXP pathSEXP) {
  BEGIN_RCPP
  if (TYPEOF(xSEXP) != REALSXP) {
    throw std::invalid_argument(
        "`x` must be a double vector: convert it with as.double()");
  }
  const char* const choices =
      "`path` must be one of \"engine\", \"boost\", \"fast\", "
      "\"generic\", \"avx2\" or \"avx512\"";
  if (TYPEOF(pathSEXP) != STRSXP || Rf_length(pathSEXP) != 1 ||
      STRING_ELT(pathSEXP, 0) == NA_STRING) {
    throw std::invalid_argument(choices);
  }
  const char* path = CHAR(STRING_ELT(pathSEXP, 0));
  const Rcpp::NumericVector x(xSEXP);
  Rcpp::NumericVector out(x.size());
  for (const char* build : {"generic", "avx2", "avx512"}) {
    if (std::strcmp(path, build) != 0) continue;
    if (!borvik::fast_digamma_build_vector(
            build, x.begin(), static_cast<std::size_t>(x.size()), out.begin())) {
      throw std::invalid_argument(std::string("the \"") + build +
                                  "\" build of the fast digamma cannot run here");
    }
    return out;
  }
  void (*evaluate)(const double*, std::size_t, double*) = nullptr;
  if (std::strcmp(path, "engine") == 0) evaluate = &borvik::digamma_vector;
  if (std::strcmp(path, "boost") == 0) evaluate = &borvik::boost_digamma_vector;
  if (std::strcmp(path, "fast") == 0) evaluate = &borvik::fast_digamma_vector;
  if (evaluate == nullptr) throw std::invalid_argument(choices);
  evaluate(x.begin(), static_cast<std::size_t>(x.size()), out.begin());
  return out;
  END_RCPP
}
