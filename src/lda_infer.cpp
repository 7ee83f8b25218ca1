// The boundaries of the computations of predict() and perplexity():
//
// _borvik_tane_lda_infer: documents in compressed form (document d's entries
// are doc_start[d] .. doc_start[d + 1] - 1 of the 0-based term_ids and the
// counts), the fit's lambda and alpha (one value, or one per topic), the
// iteration cap, the score ("none", "bound" or "plugin") and the number of
// threads. Returns list(Gamma =
// documents x topics, log_likelihood = the score's sum, NA for "none").
//
// _borvik_tane_lda_complete: document completion. Two sets of the same
// documents in compressed form, the halves to infer each document's topics
// from and the halves to score, then lambda, alpha, the iteration cap and
// the number of threads. Returns list(Gamma = documents x topics inferred
// from the first halves, log_likelihood = the plug-in log likelihood of the
// second halves).
//
// _borvik_tane_completion_split: the split of documents for completion
// (completion_split.h). Documents in compressed form (doc_start, then each
// entry's count), the least number of words to draw at a time and the
// number of threads. Returns the number of scored words of each entry. The
// uniforms come from R's generator as it stands: the caller seeds it.
//
// _borvik_tane_topic_word_terms: the topic-word terms of the variational
// bound (logLik(), a fit's training bound) under a symmetric prior eta,
// one per topic k: sum over the terms w of (eta - l) * (digamma(l) -
// digamma(t)) + lgamma(l), less lgamma(t), where l = lambda[k, w] and t
// is the row's sum, each value as R's arithmetic gives it: R's own digamma
// and lgamma (on R's thread), R's sum() (added up in long double, in term
// order), each product, difference and sum rounded to a double where R
// rounds it. So the terms are the bits of the same expression in R,
// without R's per-topic copies of lambda's rows. NULL, for R to compute
// them, unless every element is a positive finite double and eta a finite
// number: only then are R's special functions sure to return without a
// warning.
//
// The results do not depend on the thread count; R's interrupt is checked
// throughout.
#include "arma_setup.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "completion_split.h"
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

// The documents of three R vectors in compressed form, over num_terms terms.
document_set compressed_documents(SEXP doc_startSEXP, SEXP term_idsSEXP,
                                  SEXP countsSEXP, int num_terms) {
  const Rcpp::NumericVector counts(countsSEXP);
  const Rcpp::IntegerVector term_ids = boundary::vector_argument(term_idsSEXP);
  const Rcpp::IntegerVector doc_start = boundary::vector_argument(doc_startSEXP);
  if (doc_start.size() < 1) {
    throw std::invalid_argument("doc_start must hold at least one element");
  }
  if (term_ids.size() != counts.size()) {
    throw std::invalid_argument("term_ids and counts must have the same length");
  }
  return document_set::from_compressed(
      doc_start.begin(), static_cast<std::size_t>(doc_start.size() - 1),
      term_ids.begin(), counts.begin(), static_cast<std::size_t>(counts.size()),
      num_terms);
}

// lambda as the engine reads it, in place (infer_topics() checks it).
arma::Mat<double> lambda_view(const Rcpp::NumericMatrix& lambda_r) {
  return arma::Mat<double>(const_cast<double*>(lambda_r.begin()),
                           static_cast<arma::uword>(lambda_r.nrow()),
                           static_cast<arma::uword>(lambda_r.ncol()), false,
                           true);
}

// The settings both routines share.
struct inference_settings {
  int threads;
  int max_iter;
  std::vector<double> alpha;  // one value, or one per topic
};

inference_settings read_settings(SEXP threadsSEXP, SEXP max_iterSEXP,
                                 SEXP alphaSEXP) {
  // One value is converted as every scalar setting is; several must be
  // doubles already.
  std::vector<double> alpha;
  if (Rf_xlength(alphaSEXP) > 1 && TYPEOF(alphaSEXP) == REALSXP) {
    alpha.assign(REAL(alphaSEXP), REAL(alphaSEXP) + Rf_xlength(alphaSEXP));
  } else {
    alpha.assign(1, boundary::scalar_argument<double>(alphaSEXP));
  }
  const inference_settings s{boundary::scalar_argument<int>(threadsSEXP),
                             boundary::scalar_argument<int>(max_iterSEXP),
                             alpha};
  // alpha and lambda are checked where they are used (infer_topics()).
  boundary::check_threads(s.threads);
  boundary::require_at_least(s.max_iter, 1, "max_iter");
  return s;
}

// A single alpha stands for the same value for every topic.
std::vector<double> per_topic(const std::vector<double>& alpha, int topics) {
  if (alpha.size() != 1 || topics < 1) return alpha;
  return std::vector<double>(static_cast<std::size_t>(topics), alpha[0]);
}

SEXP inference_list(const inference_result& inferred, bool scored) {
  Rcpp::Shield<SEXP> gamma(boundary::as_r_matrix(inferred.gamma, "Gamma"));
  Rcpp::Shield<SEXP> log_likelihood(
      Rcpp::wrap(scored ? inferred.log_likelihood : NA_REAL));
  return boundary::named_list(
      {{"Gamma", gamma}, {"log_likelihood", log_likelihood}});
}

}  // namespace

extern "C" SEXP _borvik_tane_lda_infer(SEXP doc_startSEXP, SEXP term_idsSEXP,
                                       SEXP countsSEXP, SEXP lambdaSEXP,
                                       SEXP alphaSEXP, SEXP max_iterSEXP,
                                       SEXP scoreSEXP, SEXP threadsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  const inference_settings s =
      read_settings(threadsSEXP, max_iterSEXP, alphaSEXP);
  const score what = score_named(Rcpp::as<std::string>(scoreSEXP));
  const Rcpp::NumericMatrix lambda_r(lambdaSEXP);
  const std::vector<double> alpha = per_topic(s.alpha, lambda_r.nrow());
  const document_set documents = compressed_documents(
      doc_startSEXP, term_idsSEXP, countsSEXP, lambda_r.ncol());
  const user_interrupt_check check;
  const thread_team team(s.threads, check);
  const inference_result inferred = infer_topics(
      lambda_view(lambda_r), documents, alpha, s.max_iter, what, team);
  result = inference_list(inferred, what != score::none);
  return result;
  END_RCPP
}

extern "C" SEXP _borvik_tane_lda_complete(
    SEXP doc_startSEXP, SEXP term_idsSEXP, SEXP countsSEXP,
    SEXP scored_startSEXP, SEXP scored_term_idsSEXP, SEXP scored_countsSEXP,
    SEXP lambdaSEXP, SEXP alphaSEXP, SEXP max_iterSEXP, SEXP threadsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  const inference_settings s =
      read_settings(threadsSEXP, max_iterSEXP, alphaSEXP);
  const Rcpp::NumericMatrix lambda_r(lambdaSEXP);
  const std::vector<double> alpha = per_topic(s.alpha, lambda_r.nrow());
  const document_set inferred_from = compressed_documents(
      doc_startSEXP, term_idsSEXP, countsSEXP, lambda_r.ncol());
  const document_set scored = compressed_documents(
      scored_startSEXP, scored_term_idsSEXP, scored_countsSEXP,
      lambda_r.ncol());
  const user_interrupt_check check;
  const thread_team team(s.threads, check);
  const inference_result inferred =
      infer_topics(lambda_view(lambda_r), inferred_from, alpha, s.max_iter,
                   score::completion, team, &scored);
  result = inference_list(inferred, true);
  return result;
  END_RCPP
}

extern "C" SEXP _borvik_tane_completion_split(SEXP doc_startSEXP,
                                              SEXP countsSEXP,
                                              SEXP block_wordsSEXP,
                                              SEXP threadsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  const Rcpp::IntegerVector doc_start = boundary::vector_argument(doc_startSEXP);
  const Rcpp::NumericVector counts(countsSEXP);
  const double block_words = boundary::scalar_argument<double>(block_wordsSEXP);
  const int threads = boundary::scalar_argument<int>(threadsSEXP);
  boundary::check_threads(threads);
  if (!(block_words >= 1.0)) {
    throw std::invalid_argument("block_words must be at least 1");
  }
  const R_xlen_t entries = counts.size();
  if (doc_start.size() < 1 || doc_start[0] != 0 ||
      doc_start[doc_start.size() - 1] != entries) {
    throw std::invalid_argument(
        "doc_start must run from 0 to the number of counts");
  }
  for (R_xlen_t d = 1; d < doc_start.size(); ++d) {
    if (doc_start[d] < doc_start[d - 1]) {
      throw std::invalid_argument("doc_start must not decrease");
    }
  }
  for (R_xlen_t e = 0; e < entries; ++e) {
    const double c = counts[e];
    if (!(c >= 0.0 && c <= 2147483647.0 && c == std::floor(c))) {
      throw std::invalid_argument("counts must be whole numbers from 0 to 2^31 - 1");
    }
  }
  const user_interrupt_check check;
  const thread_team team(threads, check);
  const std::vector<double> scored = split_for_completion(
      doc_start.begin(), static_cast<std::size_t>(doc_start.size() - 1),
      counts.begin(),
      static_cast<std::size_t>(std::min(block_words, 1e15)), team);
  result = Rcpp::NumericVector(scored.begin(), scored.end());
  return result;
  END_RCPP
}

namespace {

// A long double sum as R's sum() returns it: an infinity beyond the
// doubles, else rounded to a double, added to sum()'s double 0.
double r_sum_value(long double s) {
  const double value = s > DBL_MAX ? R_PosInf : s < -DBL_MAX ? R_NegInf : static_cast<double>(s);
  return 0.0 + value;
}

}  // namespace

extern "C" SEXP _borvik_tane_topic_word_terms(SEXP lambdaSEXP, SEXP etaSEXP) {
  BEGIN_RCPP
  if (!Rf_isMatrix(lambdaSEXP) || TYPEOF(lambdaSEXP) != REALSXP) {
    throw std::invalid_argument("lambda must be a numeric matrix");
  }
  const double eta = boundary::scalar_argument<double>(etaSEXP);
  const std::size_t K = static_cast<std::size_t>(Rf_nrows(lambdaSEXP));
  const std::size_t W = static_cast<std::size_t>(Rf_ncols(lambdaSEXP));
  // Read only: a matrix R holds in the engine's memory, or wraps, is not
  // copied for this.
  const double* lambda = REAL_RO(lambdaSEXP);
  const std::size_t n = K * W;
  if (!std::isfinite(eta)) return R_NilValue;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(lambda[i] > 0.0 && lambda[i] <= DBL_MAX)) return R_NilValue;
  }
  const user_interrupt_check check;
  // Each row added up in term order, all rows in one walk through lambda.
  std::vector<long double> row_sums(K, 0.0L), term_sums(K, 0.0L);
  for (std::size_t w = 0; w < W; ++w) {
    const double* column = lambda + w * K;
    for (std::size_t k = 0; k < K; ++k) row_sums[k] += column[k];
  }
  std::vector<double> totals(K), psi_totals(K);
  for (std::size_t k = 0; k < K; ++k) {
    totals[k] = r_sum_value(row_sums[k]);
    psi_totals[k] = R::digamma(totals[k]);
  }
  for (std::size_t w = 0; w < W; ++w) {
    const double* column = lambda + w * K;
    for (std::size_t k = 0; k < K; ++k) {
      const double l = column[k];
      const double e_log_beta = R::digamma(l) - psi_totals[k];
      const double term = (eta - l) * e_log_beta + R::lgammafn(l);
      term_sums[k] += term;
    }
    if ((w & 255) == 255) check();
  }
  Rcpp::NumericVector terms(K);
  for (std::size_t k = 0; k < K; ++k) {
    terms[k] = r_sum_value(term_sums[k]) - R::lgammafn(totals[k]) + 0.0;
  }
  return terms;
  END_RCPP
}
