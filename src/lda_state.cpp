#include "lda_state.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "dirichlet_expectation.h"
#include "document_order.h"
#include "r_services.h"

using arma::uword;

namespace {

// A 32-bit id as a column index: a negative id becomes a huge index, which
// the library's checked column selection then refuses.
inline uword as_index(int id) { return static_cast<uword>(id); }

// phi_norm[j] = sum_k theta[k] * beta_d(k, j) + 1e-100, summed over k in
// order as a BLAS gemv on the transposed matrix would. The small constant
// keeps the later divisions finite when the product underflows.
void compute_phi_norm(const double* theta, const double* beta_d, uword K,
                      uword N, double* phi_norm) {
  for (uword j = 0; j < N; ++j) {
    const double* column = beta_d + j * K;
    double sum = 0.0;
    for (uword k = 0; k < K; ++k) sum += column[k] * theta[k];
    phi_norm[j] = sum + 1e-100;
  }
}

// topic_sums = beta_d * ratio, accumulated column by column (a BLAS gemv).
void accumulate_topic_sums(const double* beta_d, const double* ratio, uword K,
                           uword N, double* topic_sums) {
  std::fill(topic_sums, topic_sums + K, 0.0);
  for (uword j = 0; j < N; ++j) {
    const double* column = beta_d + j * K;
    const double r = ratio[j];
    for (uword k = 0; k < K; ++k) topic_sums[k] += r * column[k];
  }
}

void exp_in_place(double* x, uword n) {
  for (uword i = 0; i < n; ++i) x[i] = std::exp(x[i]);
}

}  // namespace

LDA_State::LDA_State(int num_docs, int num_terms, int num_topics,
                     borvik::corpus_map& corpus, double eta, double alpha)
    : num_docs(num_docs),
      num_terms(num_terms),
      num_topics(num_topics),
      update_count(0),
      eta(eta),
      alpha(alpha),
      corpus(corpus),
      max_doc_terms(0) {
  // Negative counts reach the library as huge sizes and are refused there.
  gamma.set_size(as_index(num_docs), as_index(num_topics));
  lambda.set_size(as_index(num_topics), as_index(num_terms));
  e_log_beta.set_size(as_index(num_topics), as_index(num_terms));
  exp_e_log_beta.set_size(as_index(num_topics), as_index(num_terms));
  gamma.zeros();

  // Column-major: for each term, the draws of topics 0 .. K-1.
  double* lambda_mem = lambda.memptr();
  for (uword i = 0; i < lambda.n_elem; ++i) {
    lambda_mem[i] = borvik::draw_start_value();
  }

  lambda_row.set_size(lambda.n_cols);
  refresh_expectations();

  for (const auto& doc : this->corpus) {
    max_doc_terms = std::max<uword>(max_doc_terms, doc.second.size());
  }
}

void LDA_State::refresh_expectations() {
  const uword W = lambda.n_cols;
  double* row = lambda_row.memptr();
  for (int k = 0; k < num_topics; ++k) {
    const uword topic = as_index(k);
    for (uword w = 0; w < W; ++w) row[w] = lambda(topic, w);
    borvik::dirichlet_expectation(row, W, row);
    for (uword w = 0; w < W; ++w) {
      e_log_beta(topic, w) = row[w];
      exp_e_log_beta(topic, w) = std::exp(row[w]);
    }
  }
}

void LDA_State::fit_model(int num_passes, int batch_size, int max_iter,
                          double tau0, double kappa) {
  // Sizes compared as unsigned counts: a negative batch size takes all that
  // is left. The caller guarantees batch_size >= 1.
  const std::size_t full_batch = static_cast<std::size_t>(batch_size);
  std::vector<int> order;
  for (int pass = 0; pass < num_passes; ++pass) {
    order.resize(num_docs > 0 ? static_cast<std::size_t>(num_docs) : 0);
    std::iota(order.begin(), order.end(), 0);
    borvik::shuffle_documents(order,
                              borvik::shuffle_seed(borvik::draw_uniform()));

    // Minibatches come from the back of the order; a short one, holding the
    // front of the order, comes last.
    while (!order.empty()) {
      const std::size_t left = order.size();
      if (full_batch > left) {
        update_minibatch(order, max_iter, tau0, kappa);
        order.clear();
      } else {
        std::vector<int> batch(order.end() - full_batch, order.end());
        order.resize(left - full_batch);
        update_minibatch(std::move(batch), max_iter, tau0, kappa);
      }
    }
  }
}

void LDA_State::reserve_workspace(uword batch_entries) {
  const uword K = gamma.n_cols;
  if (sstats.n_rows != K || sstats.n_cols != lambda.n_cols) {
    sstats.set_size(K, lambda.n_cols);
    ids_buf.set_size(max_doc_terms);
    cts_buf.set_size(max_doc_terms);
    phi_norm_buf.set_size(max_doc_terms);
    ratio_buf.set_size(max_doc_terms);
    beta_d_buf.set_size(K, max_doc_terms);
    gamma_d.set_size(K);
    last_gamma.set_size(K);
    theta_d.set_size(K);
    topic_sums.set_size(K);
    change.set_size(K);
  }
  if (batch_theta.n_rows != K || batch_theta.n_cols < batch_entries) {
    batch_theta.set_size(K, batch_entries);
  }
}

void LDA_State::update_minibatch(std::vector<int> docs, int max_iter,
                                 double tau0, double kappa) {
  update_count += 1;
  const double rho =
      std::pow(static_cast<double>(update_count) + tau0, -kappa);
  const uword K = gamma.n_cols;
  const uword B = docs.size();
  reserve_workspace(B);

  // Fresh random rows for every entry, a repeated id at each occurrence.
  for (const int d : docs) {
    arma::subview_row<double> row = gamma.row(as_index(d));
    for (uword k = 0; k < K; ++k) row(k) = borvik::draw_start_value();
  }

  // The expectations of all redrawn rows, before any document is fitted.
  for (uword i = 0; i < B; ++i) {
    double* theta = batch_theta.colptr(i);
    const uword d = as_index(docs[i]);
    for (uword k = 0; k < K; ++k) theta[k] = gamma(d, k);
    borvik::dirichlet_expectation(theta, K, theta);
    exp_in_place(theta, K);
  }

  sstats.zeros();
  for (uword i = 0; i < B; ++i) {
    fit_document(docs[i], batch_theta.colptr(i), max_iter);
  }

  blend_lambda(rho, B);
  refresh_expectations();
}

void LDA_State::fit_document(int d, const double* theta_start, int max_iter) {
  const uword K = gamma.n_cols;
  const borvik::term_counts& terms = corpus[d];  // inserts an empty document
  const uword N = terms.size();

  arma::Col<uword> ids(ids_buf.memptr(), N, false, true);
  double* cts = cts_buf.memptr();
  {
    uword j = 0;
    for (const auto& term : terms) {
      ids[j] = as_index(term.first);
      cts[j] = static_cast<double>(term.second);
      ++j;
    }
  }

  double* g = gamma_d.memptr();
  for (uword k = 0; k < K; ++k) g[k] = borvik::draw_start_value();
  double* theta = theta_d.memptr();
  std::copy(theta_start, theta_start + K, theta);

  // The document's own columns of exp_e_log_beta; the checked selection
  // refuses a term id outside the vocabulary.
  arma::Mat<double> beta_d(beta_d_buf.memptr(), K, N, false, true);
  beta_d = exp_e_log_beta.cols(ids);
  const double* beta = beta_d.memptr();

  double* phi_norm = phi_norm_buf.memptr();
  double* ratio = ratio_buf.memptr();
  double* last = last_gamma.memptr();
  double* sums = topic_sums.memptr();
  double* diff = change.memptr();
  const arma::Row<double> diff_view(diff, K, false, true);

  compute_phi_norm(theta, beta, K, N, phi_norm);
  for (int t = 1; t <= max_iter; ++t) {
    borvik::check_user_interrupt();
    std::copy(g, g + K, last);

    for (uword j = 0; j < N; ++j) ratio[j] = cts[j] / phi_norm[j];
    accumulate_topic_sums(beta, ratio, K, N, sums);
    for (uword k = 0; k < K; ++k) g[k] = alpha + theta[k] * sums[k];

    borvik::dirichlet_expectation(g, K, theta);
    exp_in_place(theta, K);
    compute_phi_norm(theta, beta, K, N, phi_norm);

    for (uword k = 0; k < K; ++k) diff[k] = std::abs(g[k] - last[k]);
    const double mean_change = arma::mean(diff_view);
    if (mean_change <= 0.001) break;  // NaN never ends the loop
  }
  borvik::check_user_interrupt();

  gamma.row(as_index(d)) = gamma_d;

  // sstats(:, ids[j]) += theta * cts[j] / phi_norm[j], only the document's
  // own columns.
  for (uword j = 0; j < N; ++j) {
    const double r = cts[j] / phi_norm[j];
    double* column = sstats.colptr(ids[j]);
    for (uword k = 0; k < K; ++k) column[k] += theta[k] * r;
  }
}

void LDA_State::blend_lambda(double rho, uword batch_entries) {
  // lambda = (1 - rho) lambda + rho (eta + D sstats % exp_e_log_beta / B):
  // a short minibatch is scaled up by the larger factor D / B.
  const double D = static_cast<double>(num_docs);
  const double B = static_cast<double>(batch_entries);
  const double keep = 1.0 - rho;
  const double* s = sstats.memptr();
  const double* e = exp_e_log_beta.memptr();
  double* l = lambda.memptr();
  for (uword i = 0; i < lambda.n_elem; ++i) {
    const double stat = s[i] * e[i];
    l[i] = ((D * stat) / B + eta) * rho + keep * l[i];
  }
}
