// The boundary of the registered routine _borvik_tane_lda_online_cpp: its
// argument conversion, the call of the fit, and the result list.
//
// The routine opens R's random-number scope, converts its eleven arguments
// (Rcpp's rules and messages: "Expecting a single value: [extent=%i]." and
// "Not compatible with requested type: [type=%s; target=%s]."), runs the fit
// one document after the other on R's thread, with an interrupt check in
// every fixed-point iteration and after it, and returns list(Lambda, Gamma).
// Every failure is a C++ exception caught here, after the C++ frames have
// unwound: an R jump met inside the call (a user interrupt at an interrupt
// check, an R error in R's own functions) is resumed as R's own interrupt or
// error; anything else becomes an R error condition of class
// c(<exception type>, "C++Error", "error", "condition"). No exception
// crosses into R.
#include "arma_setup.h"

#include "lda_online.h"

#include "lda_fit.h"
#include "r_boundary.h"
#include "r_services.h"
#include "thread_team.h"

using namespace borvik;

Rcpp::List lda_online_cpp(const Rcpp::IntegerVector& doc_ids,
                          const Rcpp::IntegerVector& term_ids,
                          const Rcpp::IntegerVector& counts, int num_topics,
                          int num_passes, int batch_size, int max_iter,
                          double tau0, double kappa, double eta, double alpha) {
  const user_interrupt_check check;
  const thread_team serial(thread_team::serial_t(), check);
  const LDA_State state = fit_lda(
      boundary::as_triplets(doc_ids, term_ids, counts),
      fit_settings{num_topics, num_passes, batch_size, max_iter, tau0, kappa,
                   eta, alpha},
      serial);
  return Rcpp::List(boundary::fit_result(state));
}

extern "C" SEXP _borvik_tane_lda_online_cpp(
    SEXP doc_idsSEXP, SEXP term_idsSEXP, SEXP countsSEXP, SEXP num_topicsSEXP,
    SEXP num_passesSEXP, SEXP batch_sizeSEXP, SEXP max_iterSEXP,
    SEXP tau0SEXP, SEXP kappaSEXP, SEXP etaSEXP, SEXP alphaSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  const boundary::fit_arguments a = boundary::read_fit_arguments(
      doc_idsSEXP, term_idsSEXP, countsSEXP, num_topicsSEXP, num_passesSEXP,
      batch_sizeSEXP, max_iterSEXP, tau0SEXP, kappaSEXP, etaSEXP, alphaSEXP);
  const fit_settings& s = a.settings;
  result = boundary::index_errors_as_logic_errors([&]() {
    return lda_online_cpp(a.doc_ids, a.term_ids, a.counts, s.num_topics,
                          s.num_passes, s.batch_size, s.max_iter, s.tau0,
                          s.kappa, s.eta, s.alpha);
  });
  return result;
  END_RCPP
}
