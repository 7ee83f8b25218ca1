#include "arma_setup.h"

#include "lda_state.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "dirichlet_expectation.h"
#include "document_order.h"
#include "fit_kernels.h"
#include "r_services.h"
#include "start_draws.h"

using arma::uword;
using borvik::task_context;
using borvik::thread_team;

namespace {

// A 32-bit id or count as an index or size: a negative value becomes a huge
// one, which the library's checks then refuse.
inline uword as_index(int id) { return static_cast<uword>(id); }

inline uword topic_count(int num_topics) {
  return num_topics > 0 ? static_cast<uword>(num_topics) : 0;
}

// Work shares of the loops over lambda: about this many elements each, so
// that R's thread checks for an interrupt every few dozen microseconds.
constexpr uword share_elements = 8192;

inline uword columns_per_share(uword K) {
  return std::max<uword>(1, share_elements / std::max<uword>(K, 1));
}

inline uword shares(uword n, uword per_share) {
  return (n + per_share - 1) / per_share;
}

}  // namespace

LDA_State::LDA_State(int num_docs, int num_terms, int num_topics,
                     borvik::document_set documents, double eta, double alpha,
                     const thread_team& team)
    : num_docs(num_docs),
      num_terms(num_terms),
      num_topics(num_topics),
      update_count(0),
      completed_updates(0),
      total_docs(static_cast<double>(num_docs)),
      eta(eta),
      alpha(alpha),
      documents(std::move(documents)),
      prior_only_keep(1.0),
      lambda_version(0),
      all_columns_current(false) {
  // Negative counts reach the library as huge sizes and are refused there.
  gamma.set_size(as_index(num_docs), as_index(num_topics));
  lambda.set_size(as_index(num_topics), as_index(num_terms));
  exp_e_log_beta.set_size(as_index(num_topics), as_index(num_terms));
  gamma.zeros();
  draw_initial_lambda(team);

  prepare_state(team);
}

LDA_State::LDA_State(const arma::Mat<double>& lambda_start, int update_count,
                     double tau0, double kappa, double eta, double alpha,
                     const thread_team& team)
    : lambda(lambda_start),
      num_docs(0),
      num_terms(static_cast<int>(lambda_start.n_cols)),
      num_topics(static_cast<int>(lambda_start.n_rows)),
      update_count(update_count),
      completed_updates(update_count),
      total_docs(0),
      eta(eta),
      alpha(alpha),
      prior_only_keep(1.0),
      lambda_version(0),
      all_columns_current(false) {
  gamma.set_size(0, lambda_start.n_rows);
  exp_e_log_beta.set_size(lambda_start.n_rows, lambda_start.n_cols);
  // The same steps, in the same order, as update_minibatch() keeps the
  // product by, so that a model rebuilt from a checkpoint carries new
  // columns as the uninterrupted model would.
  for (int t = 1; t <= update_count; ++t) {
    const double rho = std::pow(static_cast<double>(t) + tau0, -kappa);
    prior_only_keep *= 1.0 - rho;
  }
  prepare_state(team);
}

void LDA_State::prepare_state(const thread_team& team) {
  const uword K = topic_count(num_topics);
  row_sums.set_size(K);
  psi_row_sums.set_size(K);
  column_version.assign(lambda.n_cols, 0);
  column_slot.assign(lambda.n_cols, -1);
  prepare_expectations(sum_rows(team), team);
}

void LDA_State::begin_chunk(borvik::document_set chunk, int chunk_docs,
                            int chunk_terms, double chunk_total_docs,
                            const thread_team& team) {
  const uword K = lambda.n_rows;
  const uword W0 = lambda.n_cols;
  if (chunk_terms < 0 || static_cast<uword>(chunk_terms) < W0) {
    throw std::invalid_argument(
        "num_terms must be at least the model's " + std::to_string(W0) +
        " terms, not " + std::to_string(chunk_terms));
  }
  gamma.set_size(as_index(chunk_docs), K);
  gamma.zeros();
  const uword W = static_cast<uword>(chunk_terms);
  if (W > W0) {
    // Sized first: a failed allocation leaves the model as it was. The room
    // doubles, as the stores' does, so that growing copies now and then.
    if (column_version.capacity() < W) {
      column_version.reserve(std::max<std::size_t>(W, 2 * column_version.capacity()));
    }
    if (column_slot.capacity() < W) {
      column_slot.reserve(std::max<std::size_t>(W, 2 * column_slot.capacity()));
    }
    resize_columns(W);
    column_version.resize(W, 0);
    column_slot.resize(W, -1);
    try {
      add_columns(W0, team);
    } catch (...) {
      // An interrupt among the draws: the columns before them are untouched.
      resize_columns(W0);
      column_version.resize(W0);
      column_slot.resize(W0);
      throw;
    }
  }
  num_terms = chunk_terms;
  documents = std::move(chunk);
  num_docs = chunk_docs;
  total_docs = chunk_total_docs;
  // Sized for the longest document at the next update.
  workspaces.clear();
  column_stats.clear();
}

void LDA_State::resize_columns(uword W) {
  const uword K = lambda.n_rows;
  const std::size_t needed = static_cast<std::size_t>(K) * W;
  if (needed > lambda_store.size()) {
    const std::size_t room = std::max<std::size_t>(needed, 2 * lambda_store.size());
    std::vector<double> lambda_room(room), expectation_room(room);
    const uword kept = std::min<uword>(W, lambda.n_cols);
    std::copy(lambda.memptr(), lambda.memptr() + K * kept, lambda_room.begin());
    std::copy(exp_e_log_beta.memptr(), exp_e_log_beta.memptr() + K * kept,
              expectation_room.begin());
    lambda_store.swap(lambda_room);
    expectation_store.swap(expectation_room);
  }
  // Views of the stores' first W columns (column-major: a prefix), which the
  // matrices take over without a copy; nothing else resizes them.
  lambda = arma::Mat<double>(lambda_store.data(), K, W, false, false);
  exp_e_log_beta = arma::Mat<double>(expectation_store.data(), K, W, false, false);
}

// Columns first .. W-1, new to the model: each drawn like the constructor's,
// column by column, then carried in closed form through the updates made so
// far as a column that no document used (prior_only_keep), then added to
// the row sums after the columns before them, in the order sum_rows() adds
// them. Every expectation is stale afterwards: the row sums changed.
void LDA_State::add_columns(uword first, const thread_team& team) {
  const uword K = lambda.n_rows;
  const uword W = lambda.n_cols;
  double* mem = lambda.colptr(first);
  const uword n = (W - first) * K;
  borvik::draw_start_values(mem, n, team);
  bool normal = lambda_normal;
  const double P = prior_only_keep;
  for (uword i = 0; i < n; ++i) {
    // With no update made the start stays as drawn, bit for bit.
    if (completed_updates > 0) mem[i] = eta + (mem[i] - eta) * P;
    normal &= borvik::is_positive_normal(mem[i]);
  }
  borvik::add_columns_kernel(mem, K, W - first, row_sums.memptr());
  prepare_expectations(normal, team);
}

void LDA_State::draw_initial_lambda(const thread_team& team) {
  // Column-major: for each term, the draws of topics 0 .. K-1.
  borvik::draw_start_values(lambda.memptr(), lambda.n_elem, team);
}

// Zero counts. An entry (term w, count 0) of document d adds, in every
// iteration, ratio = 0 / phi_norm to the topic sums and, at the end,
// theta[k] * ratio to column w of the statistics. With alpha and eta
// positive normal doubles, counts >= 0 and every step size in [0, 1]
// (tau0 >= 0 and kappa >= 0), every value the fit computes stays finite:
// lambda and gamma stay positive, every expectation lies in [0, 1], phi_norm
// in [1e-100, K + 1e-100], ratio below 2^31 * 1e100. A state that leaves
// the positive normal doubles anyway (an underflow to a subnormal, say)
// raises its digamma error at the next refresh, from the same values. So:
// - ratio = 0 / phi_norm is +0; ratio * column[k] is +0, and a sum that
//   starts at +0 and adds only terms >= +0 is unchanged by adding +0: the
//   topic sums of every iteration, and so gamma_d, theta and phi_norm of
//   the document's other terms, keep their bits;
// - theta[k] * 0 = +0 adds nothing to column w of the statistics;
// - column w, if no other document of the minibatch uses it, is blended as
//   a used column, ((D * (0 * e)) / B + eta) * rho + keep * lambda, where
//   e is finite, instead of as an unused one, ((D * 0) / B + eta) * rho +
//   keep * lambda: the same bits. (Under a refresh of the whole matrix every
//   column is blended as used, with or without the entry.)
// Left out, such entries cost nothing: the corpus pads every term that no
// document uses onto document 0 as a zero count, hundreds of thousands of
// them for a large vocabulary. Under other settings (a zero or negative
// alpha or eta, NaN, a step size above 1) a zero count can meet an infinite
// or NaN value and change the result, so the entries are kept.
bool LDA_State::zero_counts_are_inert(double alpha, double eta, double tau0,
                                      double kappa) {
  return borvik::is_positive_normal(alpha) && borvik::is_positive_normal(eta) &&
         tau0 >= 0.0 && kappa >= 0.0;
}

bool LDA_State::sum_rows(const thread_team& team) {
  // Each row is summed left to right, w = 0 .. W-1, in one walk through
  // lambda's memory in order, column after column, at any thread count:
  // the walk is bound by memory bandwidth, which threads sharing out ranges
  // of rows (the only split that keeps each row's order) would not add to,
  // since each of them would read every column. Returns whether every
  // element is a positive normal double. (After a blend, the row sums are
  // added up behind it instead, in the same order: blend_lambda().)
  const uword K = lambda.n_rows;
  const uword W = lambda.n_cols;
  const uword poll_columns = columns_per_share(K);
  row_sums.zeros();
  bool normal = true;
  team.run(1, [&](std::size_t, const task_context& context) {
    double* sums = row_sums.memptr();
    for (uword w0 = 0; w0 < W; w0 += poll_columns) {
      const uword chunk = std::min(poll_columns, W - w0);
      const double* block = lambda.colptr(w0);
      borvik::add_columns_kernel(block, K, chunk, sums);
      for (uword i = 0; i < chunk * K; ++i) {
        normal &= borvik::is_positive_normal(block[i]);
      }
      if (!team.is_serial()) context.poll();
    }
  });
  return normal;
}

void LDA_State::prepare_expectations(bool lambda_is_normal,
                                     const thread_team& team) {
  ++lambda_version;
  lambda_normal = lambda_is_normal;
  all_columns_current = false;
  if (lambda.n_cols == 0) return;  // empty rows: digamma is never evaluated
  bool lazy = lambda_is_normal;
  for (uword k = 0; lazy && k < row_sums.n_elem; ++k) {
    lazy = row_sums[k] <= DBL_MAX;
  }
  if (lazy) {
    borvik::digamma_vector(row_sums.memptr(), row_sums.n_elem,
                           psi_row_sums.memptr());
  } else {
    refresh_all_expectations(team);
  }
}

void LDA_State::refresh_all_expectations(const thread_team& team) {
  // On R's thread, topic by topic and term by term: the digamma error that
  // comes first in that order is the one raised.
  for (uword k = 0; k < lambda.n_rows; ++k) {
    const arma::Row<double> row = lambda.row(k);
    const arma::Row<double> e_log_beta = dirichlet_expectation(row);
    for (uword w = 0; w < lambda.n_cols; ++w) {
      exp_e_log_beta(k, w) = std::exp(e_log_beta[w]);
    }
    team.poll();
  }
  all_columns_current = true;
}

void LDA_State::fit_model(int num_passes, int batch_size, int max_iter,
                          double tau0, double kappa, const thread_team& team) {
  const std::function<void(int)> nothing;
  for (int pass = 0; pass < num_passes; ++pass) {
    fit_pass(borvik::draw_uniform(), batch_size, 0, max_iter, tau0, kappa,
             team, nothing);
  }
}

void LDA_State::fit_pass(double u, int batch_size, int first_batch,
                         int max_iter, double tau0, double kappa,
                         const thread_team& team,
                         const std::function<void(int)>& after_batch) {
  // Sizes compared as unsigned counts: a negative batch size takes all that
  // is left. The caller guarantees batch_size >= 1.
  const std::size_t full_batch = static_cast<std::size_t>(batch_size);
  std::vector<int> order(num_docs > 0 ? static_cast<std::size_t>(num_docs) : 0);
  std::iota(order.begin(), order.end(), 0);
  borvik::shuffle_documents(order, borvik::shuffle_seed(u));

  // Minibatches come from the back of the order; a short one, holding the
  // front of the order, comes last.
  for (int b = 0; !order.empty(); ++b) {
    const std::size_t left = order.size();
    const std::size_t take = full_batch > left ? left : full_batch;
    if (b >= first_batch) {
      update_minibatch(std::vector<int>(order.end() - take, order.end()),
                       max_iter, tau0, kappa, team);
      if (after_batch) after_batch(b);
    }
    order.resize(left - take);
  }
}

void LDA_State::reserve_threads(const thread_team& team) {
  const uword K = gamma.n_cols;
  if (workspaces.size() >= team.size()) return;
  workspaces.resize(team.size());
  column_stats.resize(team.size());
  for (std::size_t t = 0; t < team.size(); ++t) {
    workspaces[t].reserve(K, documents.max_terms());
    column_stats[t].set_size(K);
  }
}

void LDA_State::update_minibatch(std::vector<int> docs, int max_iter,
                                 double tau0, double kappa,
                                 const thread_team& team) {
  update_count += 1;
  const double rho =
      std::pow(static_cast<double>(update_count) + tau0, -kappa);
  const uword K = gamma.n_cols;
  const std::size_t B = docs.size();
  reserve_threads(team);
  if (alpha_topics.size() != K) alpha_topics.assign(K, alpha);

  if (batch_theta.n_rows != K || batch_theta.n_cols < B) {
    batch_theta.set_size(K, B);
    batch_gamma.set_size(K, B);
  }
  // A document with a term id outside the vocabulary ends the update where
  // a fit of one document after the other would meet it: after the
  // documents before it, once its own start values are drawn.
  std::size_t fitted = B;
  for (std::size_t i = 0; i < B; ++i) {
    if (documents.has_bad_term(as_index(docs[i]))) {
      fitted = i;
      break;
    }
  }

  if (team.is_serial()) {
    // One step after the other, as the plain loops go: each document's
    // start vector is drawn when it is reached (fit_documents()).
    borvik::start_value_source source(false);
    draw_gamma_rows(docs, team, source);
    row_expectations(docs, team);
    index_columns(docs, fitted);
    refresh_columns(team, [] {});
  } else {
    // R's thread makes every draw of the update, in the order of the plain
    // loops (the redrawn rows, then each start vector in minibatch order),
    // and then indexes the minibatch's columns for the fits and the blend,
    // while the other threads bring the expectations of the documents'
    // columns up to date.
    refresh_columns_of(docs, fitted, team, [&] {
      {
        borvik::start_value_source source(true);
        draw_gamma_rows(docs, team, source);
        draw_start_vectors(std::min(fitted + 1, B), team, source);
      }
      index_columns(docs, fitted);
    });
    // Each document's exp(E[log theta]) is taken at the start of its fit
    // (fit_documents()), every row having been redrawn by then.
  }
  fit_documents(docs, fitted, max_iter, team);
  if (fitted < B) {
    if (team.is_serial()) {
      for (uword k = 0; k < K; ++k) borvik::draw_start_value();
    }
    raise_index_error(docs[fitted]);
  }

  keep_fits(docs, fitted, team);

  const bool normal =
      blend_lambda(rho, B, blend_team != nullptr ? *blend_team : team);
  completed_updates = update_count;
  prior_only_keep *= 1.0 - rho;
  for (const uword w : used_columns) column_slot[w] = -1;
  prepare_expectations(normal, team);
  if (learn_alpha) learn_alpha_step(fitted, rho, team);
  if (learn_eta) learn_eta_step(rho, team);
}

// Fresh random rows of gamma for every entry of the minibatch, a repeated
// id at each occurrence.
void LDA_State::draw_gamma_rows(const std::vector<int>& docs,
                                const thread_team& team,
                                borvik::start_value_source& source) {
  const uword K = gamma.n_cols;
  std::vector<double> drawn(K);
  for (std::size_t i = 0; i < docs.size(); ++i) {
    arma::subview_row<double> row = gamma.row(as_index(docs[i]));
    source.draw(drawn.data(), K);
    for (uword k = 0; k < K; ++k) row(k) = drawn[k];
    source.poll(team);
  }
}

void LDA_State::draw_start_vectors(std::size_t entries,
                                   const thread_team& team,
                                   borvik::start_value_source& source) {
  const uword K = gamma.n_cols;
  for (std::size_t i = 0; i < entries; ++i) {
    source.draw(batch_gamma.colptr(i), K);
    source.poll(team);
  }
}

// exp(E[log theta]) of each entry's row of gamma once every row is redrawn
// (a repeated id has its last draw), before any document is fitted.
void LDA_State::row_expectations(const std::vector<int>& docs,
                                 const thread_team& team) {
  team.run(docs.size(), [&](std::size_t i, const task_context&) {
    row_expectation(docs, i);
  });
}

void LDA_State::row_expectation(const std::vector<int>& docs, std::size_t i) {
  const uword K = gamma.n_cols;
  double* theta = batch_theta.colptr(i);
  const uword d = as_index(docs[i]);
  for (uword k = 0; k < K; ++k) theta[k] = gamma(d, k);
  borvik::dirichlet_expectation(theta, K, theta);
  borvik::exp_in_place(theta, K);
}

void LDA_State::index_columns(const std::vector<int>& docs,
                              std::size_t entries) {
  ratio_start.assign(entries + 1, 0);
  for (std::size_t i = 0; i < entries; ++i) {
    ratio_start[i + 1] = ratio_start[i] + documents[as_index(docs[i])].n;
  }
  const std::size_t total = ratio_start[entries];
  if (batch_ratio.size() < total) batch_ratio.resize(total);

  // Counting sort of the (entry, term) pairs by column; each column's pairs
  // stay in minibatch order.
  used_columns.clear();
  slot_start.assign(1, 0);
  for (std::size_t i = 0; i < entries; ++i) {
    const borvik::document doc = documents[as_index(docs[i])];
    for (std::size_t j = 0; j < doc.n; ++j) {
      long long& slot = column_slot[as_index(doc.terms[j])];
      if (slot < 0) {
        slot = static_cast<long long>(used_columns.size());
        used_columns.push_back(as_index(doc.terms[j]));
        slot_start.push_back(0);
      }
      ++slot_start[static_cast<std::size_t>(slot) + 1];
    }
  }
  std::partial_sum(slot_start.begin(), slot_start.end(), slot_start.begin());
  slot_entry.resize(total);
  slot_ratio.resize(total);
  std::vector<std::size_t>& cursor = slot_cursor;
  cursor.assign(slot_start.begin(), slot_start.end() - 1);
  for (std::size_t i = 0; i < entries; ++i) {
    const borvik::document doc = documents[as_index(docs[i])];
    for (std::size_t j = 0; j < doc.n; ++j) {
      const std::size_t slot =
          static_cast<std::size_t>(column_slot[as_index(doc.terms[j])]);
      const std::size_t p = cursor[slot]++;
      slot_entry[p] = static_cast<unsigned>(i);
      slot_ratio[p] = ratio_start[i] + j;
    }
  }
}

// Column w of exp(E[log beta]) from lambda's column and the digamma of the
// row sums.
void LDA_State::refresh_column(uword w, uword K, const double* psi_sums) {
  double* out = exp_e_log_beta.colptr(w);
  borvik::digamma_vector(lambda.colptr(w), K, out);
  for (uword k = 0; k < K; ++k) out[k] = std::exp(out[k] - psi_sums[k]);
}

// side() runs beside the refresh on R's thread (thread_team::run_beside()).
template <typename Side>
void LDA_State::refresh_columns(const thread_team& team, Side&& side) {
  // Lazy refresh only: every value is a positive normal double here, so no
  // digamma error can arise, and the columns can be computed in any order.
  stale_columns.clear();
  for (const uword w : used_columns) {
    if (!column_is_current(w)) stale_columns.push_back(w);
  }
  const uword K = lambda.n_rows;
  const uword per_share = columns_per_share(K);
  const double* psi_sums = psi_row_sums.memptr();
  team.run_beside(side, shares(stale_columns.size(), per_share),
           [&](std::size_t s, const task_context&) {
             const std::size_t end =
                 std::min<std::size_t>((s + 1) * per_share, stale_columns.size());
             for (std::size_t c = s * per_share; c < end; ++c) {
               const uword w = stale_columns[c];
               refresh_column(w, K, psi_sums);
               column_version[w] = lambda_version;
             }
           });
}

// The columns of the documents docs[0 .. entries - 1] brought up to date,
// as refresh_columns() does, the work shared out by documents: the first
// thread to meet a stale column marks it current (an atomic exchange of its
// version) and computes it, so each is computed once, from the same values
// whichever thread does it. side() runs beside it on R's thread.
template <typename Side>
void LDA_State::refresh_columns_of(const std::vector<int>& docs,
                                   std::size_t entries, const thread_team& team,
                                   Side&& side) {
  const uword K = lambda.n_rows;
  const double* psi_sums = psi_row_sums.memptr();
  const unsigned long long version = lambda_version;
  unsigned long long* versions = column_version.data();
  constexpr std::size_t docs_per_share = 4;
  const std::size_t n_shares =
      all_columns_current ? 0 : shares(entries, docs_per_share);
  team.run_beside(side, n_shares, [&](std::size_t s, const task_context&) {
    const std::size_t end = std::min<std::size_t>((s + 1) * docs_per_share, entries);
    for (std::size_t i = s * docs_per_share; i < end; ++i) {
      const borvik::document doc = documents[as_index(docs[i])];
      for (std::size_t j = 0; j < doc.n; ++j) {
        const uword w = as_index(doc.terms[j]);
        unsigned long long seen = __atomic_load_n(versions + w, __ATOMIC_RELAXED);
        if (seen == version ||
            !__atomic_compare_exchange_n(versions + w, &seen, version, false,
                                         __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
          continue;
        }
        refresh_column(w, K, psi_sums);
      }
    }
  });
}

void LDA_State::fit_documents(const std::vector<int>& docs,
                              std::size_t entries, int max_iter,
                              const thread_team& team) {
  const uword K = gamma.n_cols;
  const double* beta = exp_e_log_beta.memptr();
  team.run(entries, [&](std::size_t i, const task_context& context) {
    double* gamma_d = batch_gamma.colptr(i);
    if (team.is_serial()) {
      // One document after the other: its start vector is drawn when it is
      // reached, after the documents before it are fitted.
      for (uword k = 0; k < K; ++k) gamma_d[k] = borvik::draw_start_value();
    } else {
      row_expectation(docs, i);
    }
    borvik::fit_document(documents[as_index(docs[i])], beta, K,
                         alpha_topics.data(),
                         max_iter, gamma_d, batch_theta.colptr(i),
                         batch_ratio.data() + ratio_start[i],
                         workspaces[context.thread()], context);
  });
}

// The fitted vectors into gamma's rows, in minibatch order within each
// topic's column of gamma, so that a repeated id keeps its last fit; the
// topics in blocks over the team (gamma's columns lie apart in memory).
void LDA_State::keep_fits(const std::vector<int>& docs, std::size_t entries,
                          const thread_team& team) {
  const uword K = gamma.n_cols;
  constexpr uword topics_per_share = 8;
  team.run(shares(K, topics_per_share), [&](std::size_t s, const task_context&) {
    const uword last = std::min<uword>(K, (s + 1) * topics_per_share);
    for (uword k = s * topics_per_share; k < last; ++k) {
      for (std::size_t i = 0; i < entries; ++i) {
        gamma(as_index(docs[i]), k) = batch_gamma(k, i);
      }
    }
  });
}

bool LDA_State::blend_lambda(double rho, std::size_t batch_entries,
                             const thread_team& team) {
  // lambda = (1 - rho) lambda + rho (eta + D sstats % exp_e_log_beta / B),
  // eta being the scalar or, when set, eta_matrix element by element:
  // a short minibatch is scaled up by the larger factor D / B. A column's
  // statistics are added up here, over the documents that use it in
  // minibatch order. Columns whose expectation was not brought up to date
  // have zero statistics and are blended without reading it. Returns
  // whether the new lambda is all positive normal doubles. The row sums of
  // the new lambda are added up behind the blend, share after share in
  // column order, as sum_rows() adds them.
  const double D = total_docs;
  const double B = static_cast<double>(batch_entries);
  const double keep = 1.0 - rho;
  const double unused_term = ((D * 0.0) / B + eta) * rho;
  const bool per_element = !eta_matrix.is_empty();
  const uword K = lambda.n_rows;
  const uword W = lambda.n_cols;
  const uword per_share = columns_per_share(K);
  const uword n_shares = shares(W, per_share);
  std::vector<unsigned char> share_normal(n_shares, 1);
  row_sums.zeros();
  const auto add_to_row_sums = [&](std::size_t s) {
    const uword first = s * per_share;
    borvik::add_columns_kernel(lambda.colptr(first), K,
                               std::min<uword>(per_share, W - first),
                               row_sums.memptr());
  };
  team.run_followed(n_shares, [&](std::size_t s, const task_context& context) {
    double* stats = column_stats[context.thread()].memptr();
    bool normal = true;
    const uword end = std::min<uword>((s + 1) * per_share, W);
    for (uword w = s * per_share; w < end; ++w) {
      double* l = lambda.colptr(w);
      if (!column_is_current(w)) {
        normal = (per_element ? borvik::blend_unused_column_prior(
                                    l, eta_matrix.colptr(w), rho, keep, K)
                              : borvik::blend_unused_column(l, unused_term,
                                                            keep, K)) &&
                 normal;
        continue;
      }
      std::fill(stats, stats + K, 0.0);
      const long long slot = column_slot[w];
      if (slot >= 0) {
        const std::size_t first = slot_start[static_cast<std::size_t>(slot)];
        const std::size_t last = slot_start[static_cast<std::size_t>(slot) + 1];
        for (std::size_t p = first; p < last; ++p) {
          borvik::add_scaled_kernel(stats, batch_theta.colptr(slot_entry[p]),
                                    batch_ratio[slot_ratio[p]], K);
        }
      }
      const double* e = exp_e_log_beta.colptr(w);
      normal = (per_element ? borvik::blend_used_column_prior(
                                  l, stats, e, D, B, eta_matrix.colptr(w), rho,
                                  keep, K)
                            : borvik::blend_used_column(l, stats, e, D, B, eta,
                                                        rho, keep, K)) &&
               normal;
    }
    share_normal[s] = normal;
  }, add_to_row_sums);
  return std::all_of(share_normal.begin(), share_normal.end(),
                     [](unsigned char x) { return x != 0; });
}

void LDA_State::raise_index_error(int d) const {
  // The library's checked column selection reports the id out of range,
  // with its own message and console echo, here on R's thread. The result
  // is assigned to a matrix already made, not used to construct one: the
  // selection sizes its output before it checks the ids, and the memory of
  // a matrix whose construction throws is never released.
  const borvik::document doc = documents[as_index(d)];
  arma::Col<uword> ids(doc.n);
  for (std::size_t j = 0; j < doc.n; ++j) ids[j] = as_index(doc.terms[j]);
  arma::Mat<double> selected;
  selected = exp_e_log_beta.cols(ids);
}
