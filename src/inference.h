// Topic vectors of documents under fixed topics, and their held-out scores:
// what predict() and perplexity() compute.
//
// Each document's topic vector is the fit's own fixed point (the document
// kernel), started from a vector of ones, so the result is deterministic.
// Documents are fitted side by side on the team's threads; every sum over
// documents is then taken in document order, so the results do not depend
// on the thread count.
//
// Scores, as sums of the documents' log likelihood estimates:
// - bound: the variational evidence lower bound of the documents given the
//   topics, sum_d sum_w n_dw log sum_k exp(E[log theta_dk] + E[log
//   beta_kw]) + E[log p(theta_d | alpha)] - E[log q(theta_d | gamma_d)];
// - plugin: sum_d sum_w n_dw log sum_k theta_dk phi_kw with the point
//   estimates theta_d = gamma_d / sum(gamma_d) and phi_k = lambda_k /
//   sum(lambda_k);
// - completion: the same plug-in sum, but over the counts m_dw of a second
//   set of documents (the scored halves), with gamma_d inferred from the
//   first set (the other halves of the same documents).
#ifndef BORVIK_TANE_INFERENCE_H
#define BORVIK_TANE_INFERENCE_H

#include "arma_setup.h"

#include <vector>
#include "documents.h"
#include "thread_team.h"

namespace borvik {

enum class score { none, bound, plugin, completion };

struct inference_result {
  arma::Mat<double> gamma;  // documents x topics
  double log_likelihood;    // NaN without a score
};

// lambda: topics x terms, every element a positive normal double with finite
// row sums (std::invalid_argument otherwise); alpha one positive normal
// double per topic (a symmetric prior: the same value K times); documents' term ids below lambda's column count. `scored` is
// read for score::completion only, and must then hold as many documents as
// `documents` (std::invalid_argument otherwise).
inference_result infer_topics(const arma::Mat<double>& lambda,
                              const document_set& documents,
                              const std::vector<double>& alpha,
                              int max_iter, score what,
                              const thread_team& team,
                              const document_set* scored = nullptr);

}  // namespace borvik

#endif
