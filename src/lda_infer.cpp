// The boundary of _borvik_tane_lda_infer, the computation of predict() and
// perplexity(): documents in compressed form (document d's entries are
// doc_start[d] .. doc_start[d + 1] - 1 of the 0-based term_ids and the
// counts), the fit's lambda and alpha, the iteration cap, the score
// ("none", "bound" or "plugin") and the number of threads. Returns
// list(Gamma = documents x topics, log_likelihood = the score's sum, NA for
// "none"). The results do not depend on the thread count; R's interrupt is
// checked throughout.
#include "arma_setup.h"

#include <string>

#include "documents.h"
#include "inference.h"
#include "r_boundary.h"
#include "r_services.h"
#include "thread_team.h"

using namespace borvik;

namespace {

score score_named(const std::string& name) {
  if (name == "none") return score::none;
  if (name == "bound") return score::bound;
  if (name == "plugin") return score::plugin;
  throw std::invalid_argument("score must be \"none\", \"bound\" or \"plugin\", not \"" +
                              name + "\"");
}

}  // namespace

extern "C" SEXP _borvik_tane_lda_infer(SEXP doc_startSEXP, SEXP term_idsSEXP,
                                       SEXP countsSEXP, SEXP lambdaSEXP,
                                       SEXP alphaSEXP, SEXP max_iterSEXP,
                                       SEXP scoreSEXP, SEXP threadsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  const int threads = boundary::scalar_argument<int>(threadsSEXP);
  const score what = score_named(Rcpp::as<std::string>(scoreSEXP));
  const int max_iter = boundary::scalar_argument<int>(max_iterSEXP);
  const double alpha = boundary::scalar_argument<double>(alphaSEXP);
  if (threads < 1) throw std::invalid_argument("threads must be at least 1");
  const Rcpp::NumericMatrix lambda_r(lambdaSEXP);
  const Rcpp::NumericVector counts(countsSEXP);
  const Rcpp::IntegerVector term_ids = boundary::vector_argument(term_idsSEXP);
  const Rcpp::IntegerVector doc_start = boundary::vector_argument(doc_startSEXP);
  if (doc_start.size() < 1) {
    throw std::invalid_argument("doc_start must hold at least one element");
  }
  if (term_ids.size() != counts.size()) {
    throw std::invalid_argument("term_ids and counts must have the same length");
  }
  const arma::Mat<double> lambda(const_cast<double*>(lambda_r.begin()),
                                 static_cast<arma::uword>(lambda_r.nrow()),
                                 static_cast<arma::uword>(lambda_r.ncol()),
                                 false, true);
  const document_set documents = document_set::from_compressed(
      doc_start.begin(), static_cast<std::size_t>(doc_start.size() - 1),
      term_ids.begin(), counts.begin(), static_cast<std::size_t>(counts.size()),
      lambda_r.ncol());
  const user_interrupt_check check;
  const thread_team team(threads, check);
  const inference_result inferred =
      infer_topics(lambda, documents, alpha, max_iter, what, team);
  Rcpp::Shield<SEXP> gamma(boundary::as_r_matrix(inferred.gamma, "Gamma"));
  Rcpp::Shield<SEXP> log_likelihood(Rcpp::wrap(
      what == score::none ? NA_REAL : inferred.log_likelihood));
  result = boundary::named_list(
      {{"Gamma", gamma}, {"log_likelihood", log_likelihood}});
  return result;
  END_RCPP
}
