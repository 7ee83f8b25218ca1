#include "arma_setup.h"

#include "inference.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <boost/math/special_functions/gamma.hpp>

#include "dirichlet_expectation.h"
#include "document_kernel.h"
#include "fit_kernels.h"

namespace borvik {
namespace {

constexpr std::size_t columns_per_share = 64;

// Row sums of lambda, each over the terms in order, and a check that the
// topics are what a fit gives: positive normal doubles with finite sums.
arma::Col<double> checked_row_sums(const arma::Mat<double>& lambda) {
  arma::Col<double> sums(lambda.n_rows, arma::fill::zeros);
  for (arma::uword w = 0; w < lambda.n_cols; ++w) {
    const double* l = lambda.colptr(w);
    for (arma::uword k = 0; k < lambda.n_rows; ++k) {
      if (!is_positive_normal(l[k])) {
        throw std::invalid_argument(
            "lambda must hold finite numbers above 0 (positive normal doubles)");
      }
      sums[k] += l[k];
    }
  }
  for (arma::uword k = 0; k < sums.n_elem; ++k) {
    if (!(sums[k] <= DBL_MAX)) {
      throw std::invalid_argument("lambda's row sums must be finite");
    }
  }
  return sums;
}

// log sum_k exp(e_log_theta[k] + e_log_beta[k]), with the largest term
// taken out first.
double log_sum_exp(const double* e_log_theta, const double* e_log_beta,
                   std::size_t K) {
  double largest = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < K; ++k) {
    largest = std::max(largest, e_log_theta[k] + e_log_beta[k]);
  }
  double sum = 0.0;
  for (std::size_t k = 0; k < K; ++k) {
    sum += std::exp(e_log_theta[k] + e_log_beta[k] - largest);
  }
  return largest + std::log(sum);
}

// log Gamma(sum_k alpha_k) - sum_k log Gamma(alpha_k). A symmetric prior
// is taken as K times one value, lgamma(K a) - K lgamma(a), as it always was.
double dirichlet_log_normaliser(const std::vector<double>& alpha) {
  const double K = static_cast<double>(alpha.size());
  if (std::all_of(alpha.begin(), alpha.end(),
                  [&](double a) { return a == alpha[0]; })) {
    return boost::math::lgamma(K * alpha[0]) - K * boost::math::lgamma(alpha[0]);
  }
  double total = 0.0, terms = 0.0;
  for (const double a : alpha) {
    total += a;
    terms += boost::math::lgamma(a);
  }
  return boost::math::lgamma(total) - terms;
}

// Per thread: the kernel's workspace and the buffers of one document.
struct document_buffers {
  document_workspace kernel;
  std::vector<double> theta, ratio, e_log_theta, shifted;
};

}  // namespace

inference_result infer_topics(const arma::Mat<double>& lambda,
                              const document_set& documents,
                              const std::vector<double>& alpha,
                              int max_iter, score what,
                              const thread_team& team,
                              const document_set* scored) {
  const std::size_t K = lambda.n_rows;
  const std::size_t W = lambda.n_cols;
  const std::size_t D = documents.size();
  if (K == 0) throw std::invalid_argument("lambda must have at least one row");
  if (alpha.size() != K) {
    throw std::invalid_argument("alpha must hold one value per topic");
  }
  for (const double a : alpha) {
    if (!is_positive_normal(a)) {
      throw std::invalid_argument("alpha must be a finite number above 0");
    }
  }
  const bool completion = what == score::completion;
  if (completion && (scored == nullptr || scored->size() != D)) {
    throw std::invalid_argument(
        "the scored documents must be as many as the inferred ones");
  }
  const arma::Col<double> row_sums = checked_row_sums(lambda);
  std::vector<double> psi_sums(K);
  digamma_vector(row_sums.memptr(), K, psi_sums.data());

  // Only the columns of terms the documents use (to infer from or to score),
  // renumbered 0 .. U-1.
  std::vector<int> slot(W, -1);
  std::vector<arma::uword> used;
  const auto use_terms = [&](const document_set& set) {
    for (std::size_t d = 0; d < set.size(); ++d) {
      const document doc = set[d];
      for (std::size_t j = 0; j < doc.n; ++j) {
        int& s = slot[static_cast<std::size_t>(doc.terms[j])];
        if (s < 0) {
          s = static_cast<int>(used.size());
          used.push_back(static_cast<arma::uword>(doc.terms[j]));
        }
      }
    }
  };
  use_terms(documents);
  if (completion) use_terms(*scored);
  const document_set docs = documents.renumbered(slot);
  const document_set scored_docs =
      completion ? scored->renumbered(slot) : document_set();
  const std::size_t U = used.size();

  // exp(E[log beta]) for the kernel; E[log beta] for the bound; the topics'
  // term probabilities for the plug-in estimate.
  arma::Mat<double> beta(K, U);
  arma::Mat<double> aux(what == score::none ? 0 : K, what == score::none ? 0 : U);
  team.run((U + columns_per_share - 1) / columns_per_share,
           [&](std::size_t s, const task_context&) {
             const std::size_t end = std::min(U, (s + 1) * columns_per_share);
             for (std::size_t u = s * columns_per_share; u < end; ++u) {
               const double* l = lambda.colptr(used[u]);
               double* b = beta.colptr(u);
               digamma_vector(l, K, b);
               for (std::size_t k = 0; k < K; ++k) {
                 const double e_log = b[k] - psi_sums[k];
                 b[k] = std::exp(e_log);
                 if (what == score::bound) aux.colptr(u)[k] = e_log;
                 if (what == score::plugin || completion) {
                   aux.colptr(u)[k] = l[k] / row_sums[k];
                 }
               }
             }
           });

  // Every document starts from a vector of ones.
  std::vector<double> theta_start(K, 1.0);
  dirichlet_expectation(theta_start.data(), K, theta_start.data());
  exp_in_place(theta_start.data(), K);

  std::vector<document_buffers> buffers(team.size());
  for (document_buffers& b : buffers) {
    b.kernel.reserve(K, docs.max_terms());
    b.theta.resize(K);
    b.ratio.resize(docs.max_terms());
    b.e_log_theta.resize(K);
    b.shifted.resize(K);
  }
  arma::Mat<double> gamma_t(K, D);  // one column per document
  std::vector<double> doc_scores(D, 0.0);
  const double log_alpha_terms = dirichlet_log_normaliser(alpha);

  team.run(D, [&](std::size_t d, const task_context& context) {
    document_buffers& b = buffers[context.thread()];
    const document doc = docs[d];
    double* g = gamma_t.colptr(d);
    std::fill(g, g + K, 1.0);
    std::copy(theta_start.begin(), theta_start.end(), b.theta.begin());
    fit_document(doc, beta.memptr(), K, alpha.data(), max_iter, g, b.theta.data(),
                 b.ratio.data(), b.kernel, context);
    if (what == score::none) return;

    double total = 0.0;
    for (std::size_t k = 0; k < K; ++k) total += g[k];
    double words = 0.0;
    if (what == score::plugin || completion) {
      const document target = completion ? scored_docs[d] : doc;
      for (std::size_t j = 0; j < target.n; ++j) {
        const double* phi = aux.colptr(static_cast<arma::uword>(target.terms[j]));
        double p = 0.0;
        for (std::size_t k = 0; k < K; ++k) p += (g[k] / total) * phi[k];
        words += target.counts[j] * std::log(p);
      }
      doc_scores[d] = words;
      return;
    }

    // The bound. log sum_k exp(e_log_theta[k] + e_log_beta[k, w]) is taken
    // as shift + log(sum_k exp(e_log_theta[k] - shift) * beta[k, w]) from
    // the columns of exp(E[log beta]) at hand, and term by term only where
    // that sum is too small to trust.
    double* e_log_theta = b.e_log_theta.data();
    double* shifted = b.shifted.data();
    dirichlet_expectation(g, K, e_log_theta);
    const double shift = *std::max_element(e_log_theta, e_log_theta + K);
    for (std::size_t k = 0; k < K; ++k) shifted[k] = std::exp(e_log_theta[k] - shift);
    for (std::size_t j = 0; j < doc.n; ++j) {
      const arma::uword u = static_cast<arma::uword>(doc.terms[j]);
      const double* column = beta.colptr(u);
      double s = 0.0;
      for (std::size_t k = 0; k < K; ++k) s += shifted[k] * column[k];
      const double log_sum = s > 1e-280 ? shift + std::log(s)
                                        : log_sum_exp(e_log_theta, aux.colptr(u), K);
      words += doc.counts[j] * log_sum;
    }
    double theta_terms = -boost::math::lgamma(total);
    for (std::size_t k = 0; k < K; ++k) {
      theta_terms += (alpha[k] - g[k]) * e_log_theta[k] + boost::math::lgamma(g[k]);
    }
    doc_scores[d] = words + theta_terms;
  });

  inference_result result;
  result.gamma = gamma_t.t();
  result.log_likelihood = std::numeric_limits<double>::quiet_NaN();
  if (what != score::none) {
    double sum = 0.0;
    for (std::size_t d = 0; d < D; ++d) sum += doc_scores[d];  // in document order
    if (what == score::bound) sum += static_cast<double>(D) * log_alpha_terms;
    result.log_likelihood = sum;
  }
  return result;
}

}  // namespace borvik
