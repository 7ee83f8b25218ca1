#include "lda_state.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "dirichlet_expectation.h"
#include "fit_kernels.h"
#include "document_order.h"
#include "r_services.h"

using arma::uword;

namespace {

// A 32-bit id or count as an index or size: a negative value becomes a huge
// one, which the library's checks then refuse.
inline uword as_index(int id) { return static_cast<uword>(id); }

inline uword topic_count(int num_topics) {
  return num_topics > 0 ? static_cast<uword>(num_topics) : 0;
}

void exp_in_place(double* x, uword n) {
  for (uword i = 0; i < n; ++i) x[i] = std::exp(x[i]);
}

// A term id outside the vocabulary: let the library's checked column
// selection report it, with its own message and console echo.
[[noreturn]] void raise_column_index_error(const arma::Mat<double>& m,
                                           uword column) {
  arma::Col<uword> index(1);
  index[0] = column;
  const arma::Mat<double> unused = m.cols(index);
  throw std::logic_error("Mat::elem(): index out of bounds");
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
      max_doc_terms(0),
      epoch(0),
      eager_epoch(false) {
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

  const uword K = topic_count(num_topics);
  row_sums.set_size(K);
  psi_row_sums.set_size(K);
  column_epoch.assign(lambda.n_cols, 0);
  prepare_expectations(sum_rows());
  flatten_corpus();
}

void LDA_State::flatten_corpus() {
  const std::size_t D = num_docs > 0 ? static_cast<std::size_t>(num_docs) : 0;
  std::size_t total = 0;
  corpus.for_each([&](int, const borvik::term_counts& terms) {
    total += terms.size();
  });
  doc_start.assign(D + 1, 0);
  doc_terms.reserve(total);
  doc_counts.reserve(total);
  for (std::size_t d = 0; d < D; ++d) {
    // A document id without triplets is a document without words.
    const borvik::term_counts* terms = corpus.find(static_cast<int>(d));
    if (terms != nullptr) {
      terms->for_each([&](int term, int count) {
        doc_terms.push_back(term);
        doc_counts.push_back(static_cast<double>(count));
      });
      max_doc_terms = std::max<uword>(max_doc_terms, terms->size());
    }
    doc_start[d + 1] = doc_terms.size();
  }
}

bool LDA_State::sum_rows() {
  // Column-major traversal; each row is still summed left to right.
  const uword K = lambda.n_rows;
  row_sums.zeros();
  double* sums = row_sums.memptr();
  bool normal = true;
  for (uword w = 0; w < lambda.n_cols; ++w) {
    const double* l = lambda.colptr(w);
    for (uword k = 0; k < K; ++k) {
      sums[k] += l[k];
      normal = normal && borvik::is_positive_normal(l[k]);
    }
  }
  return normal;
}

void LDA_State::prepare_expectations(bool lambda_is_normal) {
  ++epoch;
  fresh_columns.clear();
  if (lambda.n_cols == 0) {  // empty rows: digamma is never evaluated
    eager_epoch = false;
    return;
  }
  bool lazy = lambda_is_normal;
  for (uword k = 0; lazy && k < row_sums.n_elem; ++k) {
    lazy = row_sums[k] <= DBL_MAX;
  }
  eager_epoch = !lazy;
  if (lazy) {
    for (uword k = 0; k < row_sums.n_elem; ++k) {
      psi_row_sums[k] = borvik::digamma(row_sums[k]);
    }
  } else {
    refresh_expectations();
    std::fill(column_epoch.begin(), column_epoch.end(), epoch);
  }
}

void LDA_State::refresh_expectations() {
  const uword W = lambda.n_cols;
  lambda_row.set_size(W);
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

const double* LDA_State::expectation_column(uword w) {
  double* out = exp_e_log_beta.colptr(w);
  if (column_epoch[w] != epoch) {
    const double* l = lambda.colptr(w);
    const double* psi_sums = psi_row_sums.memptr();
    for (uword k = 0; k < lambda.n_rows; ++k) {
      out[k] = std::exp(borvik::digamma(l[k]) - psi_sums[k]);
    }
    column_epoch[w] = epoch;
    fresh_columns.push_back(w);
  }
  return out;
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
    sstats.zeros(K, lambda.n_cols);
    phi_norm_buf.set_size(max_doc_terms);
    ratio_buf.set_size(max_doc_terms);
    doc_columns.assign(max_doc_terms, nullptr);
    beta_t_buf.set_size(max_doc_terms, K);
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

  for (uword i = 0; i < B; ++i) {
    fit_document(docs[i], batch_theta.colptr(i), max_iter);
  }

  const bool normal = blend_lambda(rho, B);
  if (eager_epoch) {
    sstats.zeros();
  } else {
    for (const uword w : fresh_columns) {
      std::fill(sstats.colptr(w), sstats.colptr(w) + K, 0.0);
    }
  }
  prepare_expectations(normal);
}

void LDA_State::fit_document(int d, const double* theta_start, int max_iter) {
  const uword K = gamma.n_cols;
  const uword W = lambda.n_cols;
  const std::size_t begin = doc_start[d];
  const uword N = doc_start[d + 1] - begin;
  const int* terms = doc_terms.data() + begin;
  const double* cts = doc_counts.data() + begin;

  double* g = gamma_d.memptr();
  for (uword k = 0; k < K; ++k) g[k] = borvik::draw_start_value();
  double* theta = theta_d.memptr();
  std::copy(theta_start, theta_start + K, theta);

  // The document's own columns of exp_e_log_beta, read in place and copied
  // transposed (N x K). No column changes until the minibatch is blended.
  const double** columns = doc_columns.data();
  double* beta_t = beta_t_buf.memptr();
  for (uword j = 0; j < N; ++j) {
    const uword w = as_index(terms[j]);
    if (w >= W) raise_column_index_error(exp_e_log_beta, w);
    const double* column = expectation_column(w);
    columns[j] = column;
    for (uword k = 0; k < K; ++k) beta_t[j + k * N] = column[k];
  }

  double* phi_norm = phi_norm_buf.memptr();
  double* ratio = ratio_buf.memptr();
  double* last = last_gamma.memptr();
  double* sums = topic_sums.memptr();
  double* diff = change.memptr();
  const arma::Row<double> diff_view(diff, K, false, true);

  borvik::phi_norm_kernel(beta_t, theta, K, N, phi_norm);
  for (int t = 1; t <= max_iter; ++t) {
    check_user_interrupt();
    std::copy(g, g + K, last);

    for (uword j = 0; j < N; ++j) ratio[j] = cts[j] / phi_norm[j];
    borvik::topic_sums_kernel(columns, ratio, K, N, sums);
    for (uword k = 0; k < K; ++k) g[k] = alpha + theta[k] * sums[k];

    borvik::dirichlet_expectation(g, K, theta);
    exp_in_place(theta, K);
    borvik::phi_norm_kernel(beta_t, theta, K, N, phi_norm);

    for (uword k = 0; k < K; ++k) diff[k] = std::abs(g[k] - last[k]);
    const double mean_change = arma::mean(diff_view);
    if (mean_change <= 0.001) break;  // NaN never ends the loop
  }
  check_user_interrupt();

  gamma.row(as_index(d)) = gamma_d;

  // Only the document's own columns of sstats receive its statistics.
  for (uword j = 0; j < N; ++j) {
    borvik::add_scaled_kernel(sstats.colptr(as_index(terms[j])), theta,
                              cts[j] / phi_norm[j], K);
  }
}

bool LDA_State::blend_lambda(double rho, uword batch_entries) {
  // lambda = (1 - rho) lambda + rho (eta + D sstats % exp_e_log_beta / B):
  // a short minibatch is scaled up by the larger factor D / B. Columns no
  // document of the minibatch used have zero statistics; their expectation,
  // finite whenever it was not brought up to date, contributes nothing.
  // Returns whether the new lambda is all positive normal doubles, and
  // leaves its row sums in row_sums.
  const double D = static_cast<double>(num_docs);
  const double B = static_cast<double>(batch_entries);
  const double keep = 1.0 - rho;
  const double unused_term = ((D * 0.0) / B + eta) * rho;
  const uword K = lambda.n_rows;
  row_sums.zeros();
  double* row_sum = row_sums.memptr();
  bool normal = true;
  for (uword w = 0; w < lambda.n_cols; ++w) {
    double* l = lambda.colptr(w);
    const bool column_normal =
        column_epoch[w] == epoch
            ? borvik::blend_used_column(l, sstats.colptr(w),
                                        exp_e_log_beta.colptr(w), D, B, eta,
                                        rho, keep, row_sum, K)
            : borvik::blend_unused_column(l, unused_term, keep, row_sum, K);
    normal = normal && column_normal;
  }
  return normal;
}
