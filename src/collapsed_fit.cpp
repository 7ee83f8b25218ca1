// The CVB0 sweeps of collapsed_fit.h.
#include "arma_setup.h"

#include "collapsed_fit.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "digamma.h"
#include "fit_kernels.h"

namespace borvik {

namespace {

// Work shares: enough documents or terms that taking a share costs little
// beside its work, few enough that the threads stay evenly loaded.
constexpr std::size_t documents_per_share = 8;
constexpr std::size_t terms_per_share = 64;

std::size_t shares(std::size_t n, std::size_t per_share) {
  return (n + per_share - 1) / per_share;
}

// The doubles between two threads' (or shares') scratch columns of K: K
// rounded up to whole 64-byte lines and one line more, so that no two
// threads write to one cache line.
std::size_t padded(std::size_t K) { return (K + 7) / 8 * 8 + 8; }

// fn(d, thread) for every document d in [first, last), the documents
// shared out in fixed runs of documents_per_share from `first`: which
// thread takes a run changes no result, since each document's work reads
// and writes only its own entries and counts (and the thread's scratch).
template <typename F>
void for_documents(std::size_t first, std::size_t last, const thread_team& team, F fn) {
  team.run(shares(last - first, documents_per_share),
           [&](std::size_t s, const task_context& context) {
    const std::size_t begin = first + s * documents_per_share;
    const std::size_t end = std::min(last, begin + documents_per_share);
    for (std::size_t d = begin; d < end; ++d) fn(d, context.thread());
  });
}

// fn(d) for every document d.
template <typename F>
void for_each_document(std::size_t D, const thread_team& team, F fn) {
  for_documents(0, D, team, [&](std::size_t d, unsigned) { fn(d); });
}

// The corpus as the sweeps read it, and every buffer they write, sized once.
struct collapsed_model {
  std::size_t D, W, K;
  std::vector<std::size_t> doc_first;   // document d: entries [doc_first[d], doc_first[d + 1])
  std::vector<int> entry_term;
  std::vector<double> entry_count;
  std::vector<std::size_t> term_first;  // term w: term_entry[term_first[w] .. term_first[w + 1])
  std::vector<std::size_t> term_entry;  // entry ids, by term, in document order
  std::vector<double> g;                // entries x K, entry e at e * K
  arma::Mat<double> n_dk;               // K x D
  arma::Mat<double> n_wk;               // K x W
  std::vector<double> n_k;              // K
  std::vector<double> alpha;            // K
  std::vector<double> eta_sum;          // K: each topic's sum of eta over the terms
  std::vector<double> n_k_eta;          // K: n_k + eta_sum, the denominators before the own share
  std::vector<double> eta_fill;         // K copies of a scalar eta, the column of every term
  double eta = 0.0;                     // the scalar eta (unused with an eta matrix)
  // Learned priors only: each document's length, the per-document terms of
  // alpha's step ((K + 1) x D), the per-term terms of eta's step (W) and a
  // scratch column per thread (threads x K).
  std::vector<double> doc_length;
  arma::Mat<double> alpha_terms;
  std::vector<double> term_terms;
  std::vector<double> scratch;
  // Sweeps in order only (blocks >= 1): the runs of documents, each
  // thread's copy of an entry's distribution before its step
  // and, for blocks >= 2, each term's entries within each run, its sum over
  // them and the runs' changes to the topic totals per share of terms.
  std::size_t blocks = 0;
  std::vector<std::size_t> block_first;       // run b: documents [block_first[b], block_first[b + 1])
  std::vector<std::size_t> term_block_first;  // term w in run b: term_entry[at(b, w) .. at(b + 1, w)), at(b, w) = b * W + w
  arma::Mat<double> block_terms;              // K x (blocks W): term w's sum over run b at column b * W + w
  std::vector<double> old_g;                  // threads x padded(K)
  std::vector<double> topic_change;           // (term shares) x padded(K)
};

// A scalar eta and what the sweeps derive from it.
void set_eta(collapsed_model& m, double eta) {
  m.eta = eta;
  std::fill(m.eta_fill.begin(), m.eta_fill.end(), eta);
  std::fill(m.eta_sum.begin(), m.eta_sum.end(), static_cast<double>(m.W) * eta);
  for (std::size_t k = 0; k < m.K; ++k) m.n_k_eta[k] = m.n_k[k] + m.eta_sum[k];
}

void index_entries(const document_set& docs, collapsed_model& m) {
  m.doc_first.assign(m.D + 1, 0);
  for (std::size_t d = 0; d < m.D; ++d) {
    if (docs.has_bad_term(d)) {
      throw std::invalid_argument("document " + std::to_string(d + 1) +
                                  " holds a term id outside the model's " +
                                  std::to_string(m.W) + " terms");
    }
    m.doc_first[d + 1] = m.doc_first[d] + docs[d].n;
  }
  const std::size_t entries = m.doc_first[m.D];
  m.entry_term.resize(entries);
  m.entry_count.resize(entries);
  m.term_first.assign(m.W + 1, 0);
  for (std::size_t d = 0; d < m.D; ++d) {
    const document doc = docs[d];
    for (std::size_t j = 0; j < doc.n; ++j) {
      const std::size_t e = m.doc_first[d] + j;
      m.entry_term[e] = doc.terms[j];
      m.entry_count[e] = doc.counts[j];
      ++m.term_first[static_cast<std::size_t>(doc.terms[j]) + 1];
    }
  }
  for (std::size_t w = 0; w < m.W; ++w) m.term_first[w + 1] += m.term_first[w];
  m.term_entry.resize(entries);
  std::vector<std::size_t> cursor(m.term_first.begin(), m.term_first.end() - 1);
  for (std::size_t e = 0; e < entries; ++e) {
    m.term_entry[cursor[static_cast<std::size_t>(m.entry_term[e])]++] = e;
  }
}

// Each entry's first distribution, from its term's column of lambda.
void start_distributions(const LDA_State& state, collapsed_model& m,
                         const thread_team& team) {
  const std::size_t K = m.K;
  std::vector<double> row_sum(K, 0.0);
  for (std::size_t w = 0; w < m.W; ++w) {
    const double* column = state.lambda.colptr(w);
    for (std::size_t k = 0; k < K; ++k) row_sum[k] += column[k];
  }
  for_each_document(m.D, team, [&](std::size_t d) {
    for (std::size_t e = m.doc_first[d]; e < m.doc_first[d + 1]; ++e) {
      const double* column = state.lambda.colptr(static_cast<arma::uword>(m.entry_term[e]));
      double* g = &m.g[e * K];
      double total = 0.0;
      for (std::size_t k = 0; k < K; ++k) {
        g[k] = column[k] / row_sum[k];
        total += g[k];
      }
      for (std::size_t k = 0; k < K; ++k) g[k] /= total;
    }
  });
}

// Document d's counts, summed over its entries in order.
void count_document(collapsed_model& m, std::size_t d) {
  const std::size_t K = m.K;
  double* n = m.n_dk.colptr(d);
  std::fill(n, n + K, 0.0);
  for (std::size_t e = m.doc_first[d]; e < m.doc_first[d + 1]; ++e) {
    add_scaled_kernel(n, &m.g[e * K], m.entry_count[e], K);
  }
}

// The topic totals from the term counts, in term order, and the
// denominators before the own share.
void total_topics(collapsed_model& m) {
  const std::size_t K = m.K;
  std::fill(m.n_k.begin(), m.n_k.end(), 0.0);
  for (std::size_t w = 0; w < m.W; ++w) {
    const double* n = m.n_wk.colptr(w);
    for (std::size_t k = 0; k < K; ++k) m.n_k[k] += n[k];
  }
  for (std::size_t k = 0; k < K; ++k) m.n_k_eta[k] = m.n_k[k] + m.eta_sum[k];
}

// The term counts, each term over its entries in document order, then the
// topic totals over the terms in term order.
void count_terms(collapsed_model& m, const thread_team& team) {
  const std::size_t K = m.K;
  team.run(shares(m.W, terms_per_share), [&](std::size_t s, const task_context&) {
    const std::size_t end = std::min(m.W, (s + 1) * terms_per_share);
    for (std::size_t w = s * terms_per_share; w < end; ++w) {
      double* n = m.n_wk.colptr(w);
      std::fill(n, n + K, 0.0);
      for (std::size_t i = m.term_first[w]; i < m.term_first[w + 1]; ++i) {
        const std::size_t e = m.term_entry[i];
        add_scaled_kernel(n, &m.g[e * K], m.entry_count[e], K);
      }
    }
  });
  total_topics(m);
}

// One sweep's new distributions of document d's entries, from the counts of
// the sweep before, and then the document's counts anew. Only document d
// reads its own counts, so they are overwritten in place.
void sweep_document(collapsed_model& m, const LDA_State& state, std::size_t d) {
  const std::size_t K = m.K;
  const bool eta_matrix = !state.eta_matrix.is_empty();
  const double* n_d = m.n_dk.colptr(d);
  for (std::size_t e = m.doc_first[d]; e < m.doc_first[d + 1]; ++e) {
    const arma::uword w = static_cast<arma::uword>(m.entry_term[e]);
    collapsed_entry_kernel(&m.g[e * K], m.n_wk.colptr(w), n_d,
                           eta_matrix ? state.eta_matrix.colptr(w) : m.eta_fill.data(),
                           m.alpha.data(), m.n_k_eta.data(), K);
  }
  count_document(m, d);
}

// The same with document d's counts moved after each entry, so that its
// later entries see them (the term counts stay as they are), and summed
// anew at the end. `old` is the calling thread's K doubles.
void sweep_document_in_order(collapsed_model& m, const LDA_State& state, std::size_t d,
                             double* old) {
  const std::size_t K = m.K;
  const bool eta_matrix = !state.eta_matrix.is_empty();
  double* n_d = m.n_dk.colptr(d);
  for (std::size_t e = m.doc_first[d]; e < m.doc_first[d + 1]; ++e) {
    const arma::uword w = static_cast<arma::uword>(m.entry_term[e]);
    double* g = &m.g[e * K];
    std::copy(g, g + K, old);
    collapsed_entry_kernel(g, m.n_wk.colptr(w), n_d,
                           eta_matrix ? state.eta_matrix.colptr(w) : m.eta_fill.data(),
                           m.alpha.data(), m.n_k_eta.data(), K);
    const double c = m.entry_count[e];
    for (std::size_t k = 0; k < K; ++k) n_d[k] += c * (g[k] - old[k]);
  }
  count_document(m, d);
}

// The runs of documents and, for two or more, where each term's entries of
// each run lie: a term's entries are in document order, so those of a run
// are one stretch of them.
void index_blocks(collapsed_model& m, std::size_t blocks, unsigned threads) {
  const std::size_t K = m.K, W = m.W;
  m.blocks = blocks;
  m.block_first.resize(blocks + 1);
  for (std::size_t b = 0; b <= blocks; ++b) m.block_first[b] = b * m.D / blocks;
  m.old_g.assign(static_cast<std::size_t>(threads) * padded(K), 0.0);
  if (blocks < 2) return;
  m.term_block_first.resize((blocks + 1) * W);
  for (std::size_t w = 0; w < W; ++w) {
    const auto first = m.term_entry.begin() + static_cast<std::ptrdiff_t>(m.term_first[w]);
    const auto last = m.term_entry.begin() + static_cast<std::ptrdiff_t>(m.term_first[w + 1]);
    for (std::size_t b = 0; b <= blocks; ++b) {
      const std::size_t first_entry = m.doc_first[m.block_first[b]];
      m.term_block_first[b * W + w] = static_cast<std::size_t>(
          std::lower_bound(first, last, first_entry) - m.term_entry.begin());
    }
  }
  m.block_terms.zeros(K, blocks * W);
  m.topic_change.assign(shares(W, terms_per_share) * padded(K), 0.0);
}

// Each term's sum over run b's entries, in document order, into its column
// of block_terms; with `move`, the term counts and the topic totals move by
// the change from the sum it replaces (the topic totals by the shares'
// changes added up in share order).
void sum_block_terms(collapsed_model& m, std::size_t b, bool move, const thread_team& team) {
  const std::size_t K = m.K, W = m.W;
  const std::size_t n_shares = shares(W, terms_per_share);
  team.run(n_shares, [&](std::size_t s, const task_context& context) {
    double* fresh = &m.old_g[context.thread() * padded(K)];
    double* change = &m.topic_change[s * padded(K)];
    std::fill(change, change + K, 0.0);
    const std::size_t end = std::min(W, (s + 1) * terms_per_share);
    for (std::size_t w = s * terms_per_share; w < end; ++w) {
      const std::size_t first = m.term_block_first[b * W + w];
      const std::size_t last = m.term_block_first[(b + 1) * W + w];
      if (first == last) continue;
      std::fill(fresh, fresh + K, 0.0);
      for (std::size_t i = first; i < last; ++i) {
        const std::size_t e = m.term_entry[i];
        add_scaled_kernel(fresh, &m.g[e * K], m.entry_count[e], K);
      }
      double* sum = m.block_terms.colptr(b * W + w);
      if (move) {
        double* n = m.n_wk.colptr(w);
        for (std::size_t k = 0; k < K; ++k) {
          const double delta = fresh[k] - sum[k];
          n[k] += delta;
          change[k] += delta;
        }
      }
      std::copy(fresh, fresh + K, sum);
    }
  });
  if (!move) return;
  for (std::size_t s = 0; s < n_shares; ++s) {
    for (std::size_t k = 0; k < K; ++k) m.n_k[k] += m.topic_change[s * padded(K) + k];
  }
  for (std::size_t k = 0; k < K; ++k) m.n_k_eta[k] = m.n_k[k] + m.eta_sum[k];
}

// The term counts summed anew from the runs' sums, in run order, and the
// topic totals from them in term order.
void count_terms_from_blocks(collapsed_model& m, const thread_team& team) {
  const std::size_t K = m.K, W = m.W;
  team.run(shares(W, terms_per_share), [&](std::size_t s, const task_context&) {
    const std::size_t end = std::min(W, (s + 1) * terms_per_share);
    for (std::size_t w = s * terms_per_share; w < end; ++w) {
      double* n = m.n_wk.colptr(w);
      std::fill(n, n + K, 0.0);
      for (std::size_t b = 0; b < m.blocks; ++b) {
        const double* sum = m.block_terms.colptr(b * W + w);
        for (std::size_t k = 0; k < K; ++k) n[k] += sum[k];
      }
    }
  });
  total_topics(m);
}

// One sweep in order: run by run, each run's documents entry by entry, the
// term counts moved after each run (with one run, summed anew at the end).
void sweep_in_order(collapsed_model& m, const LDA_State& state, const thread_team& team) {
  for (std::size_t b = 0; b < m.blocks; ++b) {
    for_documents(m.block_first[b], m.block_first[b + 1], team,
                  [&](std::size_t d, unsigned thread) {
      sweep_document_in_order(m, state, d, &m.old_g[thread * padded(m.K)]);
    });
    if (m.blocks >= 2) sum_block_terms(m, b, true, team);
  }
  if (m.blocks >= 2) {
    count_terms_from_blocks(m, team);
  } else {
    count_terms(m, team);
  }
}

// Minka's fixed-point step for an asymmetric alpha from the current counts:
//   alpha_k <- alpha_k sum_d [psi(N_dk + alpha_k) - psi(alpha_k)] /
//              sum_d [psi(N_d + alpha_0) - psi(alpha_0)],  alpha_0 = sum alpha.
// Each document's K + 1 terms go into its own slot, side by side; the slots
// are then added up in document order. A topic whose new value would not be
// a positive normal double (no words at all) keeps its value.
void learn_alpha_step(collapsed_model& m, const thread_team& team) {
  const std::size_t K = m.K;
  double alpha_0 = 0.0;
  for (std::size_t k = 0; k < K; ++k) alpha_0 += m.alpha[k];
  std::vector<double> psi_alpha(K);
  double psi_alpha_0 = 0.0;
  digamma_vector_and_one(m.alpha.data(), K, alpha_0, psi_alpha.data(), &psi_alpha_0);
  for_each_document(m.D, team, [&](std::size_t d) {
    double* slot = m.alpha_terms.colptr(d);
    const double* n = m.n_dk.colptr(d);
    for (std::size_t k = 0; k < K; ++k) slot[k] = n[k] + m.alpha[k];
    digamma_vector_and_one(slot, K, m.doc_length[d] + alpha_0, slot, &slot[K]);
    for (std::size_t k = 0; k < K; ++k) slot[k] -= psi_alpha[k];
    slot[K] -= psi_alpha_0;
  });
  std::vector<double> numerator(K, 0.0);
  double denominator = 0.0;
  for (std::size_t d = 0; d < m.D; ++d) {
    const double* slot = m.alpha_terms.colptr(d);
    for (std::size_t k = 0; k < K; ++k) numerator[k] += slot[k];
    denominator += slot[K];
  }
  for (std::size_t k = 0; k < K; ++k) {
    const double next = m.alpha[k] * numerator[k] / denominator;
    if (is_positive_normal(next)) m.alpha[k] = next;
  }
}

// The same for a symmetric eta over the W terms:
//   eta <- eta sum_k sum_w [psi(N_kw + eta) - psi(eta)] /
//          (W sum_k [psi(N_k + W eta) - psi(W eta)]).
// Each term's sum over the topics side by side, then the terms in term
// order. A value that is not a positive normal double is not taken.
void learn_eta_step(collapsed_model& m, const thread_team& team) {
  const std::size_t K = m.K;
  const double W = static_cast<double>(m.W);
  const double psi_eta = digamma(m.eta);
  team.run(shares(m.W, terms_per_share), [&](std::size_t s, const task_context& context) {
    double* scratch = &m.scratch[context.thread() * K];
    const std::size_t end = std::min(m.W, (s + 1) * terms_per_share);
    for (std::size_t w = s * terms_per_share; w < end; ++w) {
      const double* n = m.n_wk.colptr(w);
      for (std::size_t k = 0; k < K; ++k) scratch[k] = n[k] + m.eta;
      digamma_vector(scratch, K, scratch);
      double sum = 0.0;
      for (std::size_t k = 0; k < K; ++k) sum += scratch[k] - psi_eta;
      m.term_terms[w] = sum;
    }
  });
  double numerator = 0.0;
  for (std::size_t w = 0; w < m.W; ++w) numerator += m.term_terms[w];
  const double psi_w_eta = digamma(W * m.eta);
  double denominator = 0.0;
  for (std::size_t k = 0; k < K; ++k) {
    denominator += digamma(m.n_k[k] + W * m.eta) - psi_w_eta;
  }
  const double next = m.eta * numerator / (W * denominator);
  if (is_positive_normal(next)) set_eta(m, next);
}

// Whether the priors take a step after sweep s (0-based): after the first
// `after` sweeps, then every `every`.
bool learning_sweep(int sweep, const prior_learning& learning) {
  const int done = sweep + 1;
  return done >= learning.after && (done - learning.after) % learning.every == 0;
}

}  // namespace

void fit_collapsed(LDA_State& state, int sweeps, const prior_learning& learning,
                   int blocks, const thread_team& team,
                   const std::function<void(int)>& after_sweep) {
  if (blocks < 0) {
    throw std::invalid_argument("the collapsed sweeps' blocks must be at least 0, not " +
                                std::to_string(blocks));
  }
  collapsed_model m;
  m.D = state.documents.size();
  m.W = state.lambda.n_cols;
  m.K = state.lambda.n_rows;
  const std::size_t K = m.K;
  index_entries(state.documents, m);
  m.g.resize(m.doc_first[m.D] * K);
  m.n_dk.zeros(K, m.D);
  m.n_wk.zeros(K, m.W);
  m.n_k.assign(K, 0.0);
  m.n_k_eta.assign(K, 0.0);
  m.eta_fill.assign(K, state.eta);
  m.eta = state.eta;
  m.alpha = state.alpha_topics;
  if (m.alpha.size() != K) m.alpha.assign(K, state.alpha);
  m.eta_sum.assign(K, 0.0);
  if (state.eta_matrix.is_empty()) {
    std::fill(m.eta_sum.begin(), m.eta_sum.end(), static_cast<double>(m.W) * state.eta);
  } else {
    for (std::size_t w = 0; w < m.W; ++w) {
      const double* eta = state.eta_matrix.colptr(w);
      for (std::size_t k = 0; k < K; ++k) m.eta_sum[k] += eta[k];
    }
  }

  const bool learns = state.learn_alpha || state.learn_eta;
  if (learns) {
    m.doc_length.assign(m.D, 0.0);
    for (std::size_t d = 0; d < m.D; ++d) {
      for (std::size_t e = m.doc_first[d]; e < m.doc_first[d + 1]; ++e) {
        m.doc_length[d] += m.entry_count[e];
      }
    }
    if (state.learn_alpha) m.alpha_terms.zeros(K + 1, m.D);
    if (state.learn_eta) {
      m.term_terms.assign(m.W, 0.0);
      m.scratch.assign(static_cast<std::size_t>(team.size()) * K, 0.0);
    }
  }

  // Runs beyond one a document would be empty and change nothing: capped
  // at the documents, so that a large setting costs no per-run memory.
  if (blocks > 0) {
    index_blocks(m, std::min(static_cast<std::size_t>(blocks), std::max<std::size_t>(m.D, 1)),
                 team.size());
  }

  start_distributions(state, m, team);
  for_each_document(m.D, team, [&](std::size_t d) { count_document(m, d); });
  count_terms(m, team);
  for (std::size_t b = 0; m.blocks >= 2 && b < m.blocks; ++b) sum_block_terms(m, b, false, team);

  for (int sweep = 0; sweep < sweeps; ++sweep) {
    if (m.blocks == 0) {
      for_each_document(m.D, team, [&](std::size_t d) { sweep_document(m, state, d); });
      count_terms(m, team);
    } else {
      sweep_in_order(m, state, team);
    }
    if (learns && learning_sweep(sweep, learning)) {
      if (state.learn_alpha) learn_alpha_step(m, team);
      if (state.learn_eta) learn_eta_step(m, team);
    }
    ++state.update_count;
    ++state.completed_updates;
    if (after_sweep) after_sweep(sweep);
  }

  // Counts so large that a product overflows leave NaN behind: refused, not
  // handed back in silence.
  if (!m.n_dk.is_finite() || !m.n_wk.is_finite()) {
    throw std::range_error(
        "the collapsed fit's expected counts overflowed the double range: the counts are too large");
  }
  // The priors in use at the end, learned ones included, kept on the model.
  if (state.learn_alpha) state.alpha_topics = m.alpha;
  if (state.learn_eta) state.eta = m.eta;
  // The counts plus the priors, into the model's own matrices (begin_chunk()
  // sized gamma to the documents).
  for (std::size_t d = 0; d < m.D; ++d) {
    for (std::size_t k = 0; k < K; ++k) state.gamma(d, k) = m.n_dk(k, d) + m.alpha[k];
  }
  const bool eta_matrix = !state.eta_matrix.is_empty();
  for (std::size_t w = 0; w < m.W; ++w) {
    for (std::size_t k = 0; k < K; ++k) {
      state.lambda(k, w) = m.n_wk(k, w) + (eta_matrix ? state.eta_matrix(k, w) : state.eta);
    }
  }
  state.restart_expectations(team);
}

}  // namespace borvik
