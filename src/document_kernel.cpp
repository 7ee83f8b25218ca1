/*
 * Iterates one document's topic vector to its fixed point: fit_document copies the document's
 * columns into the workspace in transposed form, takes phi_norm once from the incoming theta, then
 * updates ratio, topic sums, gamma_d, theta and phi_norm in turn until gamma_d settles. Each pass
 * ends with phi_norm matching the new theta, so the ratio taken after the loop belongs to the
 * theta handed back. The workspace must already be reserved for K topics and the document's number
 * of terms.
 */
#include "arma_setup.h"

#include "document_kernel.h"

#include <algorithm>
#include <cmath>

#include "dirichlet_expectation.h"
#include "fit_kernels.h"

namespace borvik {

void document_workspace::reserve(std::size_t K, std::size_t max_terms) {
  beta_t_.resize(max_terms * K);
  columns_.resize(max_terms);
  phi_norm_.resize(max_terms);
  last_.resize(K);
  sums_.resize(K);
  change_.resize(K);
}

void exp_in_place(double* x, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) x[i] = std::exp(x[i]);
}

void fit_document(const document& doc, const double* beta, std::size_t K,
                  const double* alpha, int max_iter, double* gamma_d, double* theta,
                  double* ratio, document_workspace& workspace,
                  const task_context& context) {
  const std::size_t N = doc.n;
  const double* cts = doc.counts;

  // The document's own columns, read in place and copied transposed (N x K).
  const double** columns = workspace.columns_.data();
  // Topic k's values for the N terms lie side by side from beta_t + k * N, which lets
  // phi_norm_kernel work on neighbouring terms together. The stride is this document's N, not the
  // reserved max_terms.
  double* beta_t = workspace.beta_t_.data();
  for (std::size_t j = 0; j < N; ++j) {
    const double* column = beta + static_cast<std::size_t>(doc.terms[j]) * K;
    columns[j] = column;
    for (std::size_t k = 0; k < K; ++k) beta_t[j + k * N] = column[k];
  }

  double* phi_norm = workspace.phi_norm_.data();
  double* last = workspace.last_.data();
  double* sums = workspace.sums_.data();
  double* diff = workspace.change_.data();
  // The library's mean of the absolute changes, on a view of the buffer:
  // K >= 1, so it neither allocates nor throws.
  const arma::Row<double> diff_view(diff, K, false, true);

  phi_norm_kernel(beta_t, theta, K, N, phi_norm);
  for (int t = 1; t <= max_iter; ++t) {
    context.poll();
    std::copy(gamma_d, gamma_d + K, last);

    ratio_kernel(cts, phi_norm, N, ratio);
    topic_sums_kernel(columns, ratio, K, N, sums);
    for (std::size_t k = 0; k < K; ++k) gamma_d[k] = alpha[k] + theta[k] * sums[k];

    dirichlet_expectation(gamma_d, K, theta);
    exp_in_place(theta, K);
    phi_norm_kernel(beta_t, theta, K, N, phi_norm);

    for (std::size_t k = 0; k < K; ++k) diff[k] = std::abs(gamma_d[k] - last[k]);
    const double mean_change = arma::mean(diff_view);
    if (mean_change <= 0.001) break;  // NaN never ends the loop
  }
  context.poll();

  ratio_kernel(cts, phi_norm, N, ratio);
}

}  // namespace borvik
