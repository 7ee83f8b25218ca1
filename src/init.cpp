// The package's whole boundary with R: the registration of the one .Call
// routine and the routine itself.
//
// The routine opens R's random-number scope, converts its eleven arguments
// (Rcpp's rules and messages: "Expecting a single value: [extent=%i]." and
// "Not compatible with requested type: [type=%s; target=%s]."), runs the fit
// and returns list(Lambda, Gamma). Every failure is a C++ exception caught
// here, after the C++ frames have unwound: an R jump met inside the call (a
// user interrupt at an interrupt check, an R error in R's own functions) is
// resumed as R's own interrupt or error; anything else becomes an R error
// condition of class c(<exception type>, "C++Error", "error", "condition").
// No exception crosses into R.
#include <stdexcept>

#include <R_ext/Rdynload.h>

#include "arma_setup.h"
#include "lda_online.h"
#include "topic_coherence_call.h"

namespace {

// R's coercion of an argument can itself raise an R error (a coercion
// warning under options(warn = 2), or a failed allocation). Coercing under
// unwind protection lets the C++ frames, the random-number scope among them,
// unwind before that error goes on. Objects that are not of a coercible type
// are left to Rcpp's conversion, which reports them.
SEXP coerced(SEXP x, int target) {
  switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
      if (TYPEOF(x) != target) {
        return Rcpp::unwindProtect(
            [&]() -> SEXP { return Rf_coerceVector(x, target); });
      }
      return x;
    default:
      return x;
  }
}

template <typename T>
T scalar_argument(SEXP x) {
  const int target = Rcpp::traits::r_sexptype_traits<T>::rtype;
  // The length is checked before the type, as Rcpp does.
  if (Rf_length(x) != 1) return Rcpp::as<T>(x);
  return Rcpp::as<T>(coerced(x, target));
}

Rcpp::IntegerVector vector_argument(SEXP x) {
  return Rcpp::IntegerVector(coerced(x, INTSXP));
}

}  // namespace

extern "C" SEXP _borvik_tane_lda_online_cpp(
    SEXP doc_idsSEXP, SEXP term_idsSEXP, SEXP countsSEXP, SEXP num_topicsSEXP,
    SEXP num_passesSEXP, SEXP batch_sizeSEXP, SEXP max_iterSEXP,
    SEXP tau0SEXP, SEXP kappaSEXP, SEXP etaSEXP, SEXP alphaSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  // Converted from the last argument to the first: a bad scalar is reported
  // before any integer vector is built. The vectors are released in the
  // reverse order of their construction: doc_ids, term_ids, counts.
  const double alpha = scalar_argument<double>(alphaSEXP);
  const double eta = scalar_argument<double>(etaSEXP);
  const double kappa = scalar_argument<double>(kappaSEXP);
  const double tau0 = scalar_argument<double>(tau0SEXP);
  const int max_iter = scalar_argument<int>(max_iterSEXP);
  const int batch_size = scalar_argument<int>(batch_sizeSEXP);
  const int num_passes = scalar_argument<int>(num_passesSEXP);
  const int num_topics = scalar_argument<int>(num_topicsSEXP);
  const Rcpp::IntegerVector counts = vector_argument(countsSEXP);
  const Rcpp::IntegerVector term_ids = vector_argument(term_idsSEXP);
  const Rcpp::IntegerVector doc_ids = vector_argument(doc_idsSEXP);
  try {
    result = lda_online_cpp(doc_ids, term_ids, counts, num_topics,
                            num_passes, batch_size, max_iter, tau0, kappa,
                            eta, alpha);
  } catch (const std::out_of_range& e) {
    // The library's index checks (Mat::elem(), Mat::row()) are reported as
    // the logic errors they are, with the same text.
    throw std::logic_error(e.what());
  }
  return result;
  END_RCPP
}

static const R_CallMethodDef call_entries[] = {
    {"_borvik_tane_lda_online_cpp", (DL_FUNC)&_borvik_tane_lda_online_cpp,
     11},
    {"_borvik_tane_topic_coherence_cpp", (DL_FUNC)&_borvik_tane_topic_coherence_cpp, 4},
    {NULL, NULL, 0}};

extern "C" void R_init_borvik_tane(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}
