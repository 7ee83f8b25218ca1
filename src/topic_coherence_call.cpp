// The R side of the coherence counts: takes a dgCMatrix's p and i slots, its
// number of rows and an n x k integer matrix of 0-based top-term columns,
// and returns list(doc_freq = n x k integer matrix, npmi = k numbers,
// umass = k numbers).
//
// Every argument must already be of its exact type (the R caller makes
// them so): nothing is coerced, so no R allocation can fail while the
// counts are being made. The results are allocated before the work starts
// and filled in place; R's interrupt is checked as the counts are made
// (an interrupt leaves through Rcpp's unwinding); failures are C++ exceptions that Rcpp turns into R
// errors of class c(<exception type>, "C++Error", "error", "condition").
#include "topic_coherence_call.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "arma_setup.h"
#include "r_services.h"
#include "topic_coherence.h"

namespace {

void require_integer(SEXP x, const char* name) {
  if (TYPEOF(x) != INTSXP) {
    throw std::invalid_argument(std::string(name) +
                                " must be an integer vector");
  }
}

}  // namespace

extern "C" SEXP _borvik_tane_topic_coherence_cpp(SEXP col_ptrSEXP,
                                                 SEXP row_idxSEXP,
                                                 SEXP num_docsSEXP,
                                                 SEXP top_termsSEXP) {
  BEGIN_RCPP
  require_integer(col_ptrSEXP, "col_ptr");
  require_integer(row_idxSEXP, "row_idx");
  require_integer(num_docsSEXP, "num_docs");
  require_integer(top_termsSEXP, "top_terms");
  if (Rf_xlength(col_ptrSEXP) < 1) {
    throw std::invalid_argument("col_ptr must hold at least one offset");
  }
  if (Rf_xlength(num_docsSEXP) != 1 || INTEGER(num_docsSEXP)[0] == NA_INTEGER) {
    throw std::invalid_argument("num_docs must be one whole number");
  }
  if (!Rf_isMatrix(top_termsSEXP)) {
    throw std::invalid_argument("top_terms must be a matrix");
  }
  const int n = Rf_nrows(top_termsSEXP);
  const int k = Rf_ncols(top_termsSEXP);

  const borvik::document_sets corpus{
      INTEGER(col_ptrSEXP), static_cast<std::size_t>(Rf_xlength(col_ptrSEXP) - 1),
      INTEGER(row_idxSEXP), static_cast<std::size_t>(Rf_xlength(row_idxSEXP)),
      INTEGER(num_docsSEXP)[0]};

  Rcpp::IntegerMatrix doc_freq(n, k);
  Rcpp::NumericVector npmi(k);
  Rcpp::NumericVector umass(k);
  Rcpp::List result = Rcpp::List::create(Rcpp::Named("doc_freq") = doc_freq,
                                         Rcpp::Named("npmi") = npmi,
                                         Rcpp::Named("umass") = umass);
  {
    // R's interrupt check, at most every few milliseconds.
    const borvik::user_interrupt_check interrupt;
    const borvik::thread_team check(1, interrupt);
    const borvik::coherence_scores scores =
        borvik::topic_coherence(corpus, INTEGER(top_termsSEXP), n, k, check);
    std::copy(scores.doc_freq.begin(), scores.doc_freq.end(), doc_freq.begin());
    std::copy(scores.npmi.begin(), scores.npmi.end(), npmi.begin());
    std::copy(scores.umass.begin(), scores.umass.end(), umass.begin());
  }
  return result;
  END_RCPP
}
