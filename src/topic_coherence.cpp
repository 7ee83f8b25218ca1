#include "topic_coherence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace borvik {

namespace {

void check_corpus(const document_sets& corpus) {
  if (corpus.num_docs < 1) {
    throw std::invalid_argument("the reference corpus has no documents");
  }
  if (corpus.col_ptr[0] != 0 ||
      static_cast<std::size_t>(corpus.col_ptr[corpus.num_terms]) !=
          corpus.nnz) {
    throw std::invalid_argument(
        "column offsets must run from 0 to the number of entries");
  }
  for (std::size_t j = 0; j < corpus.num_terms; ++j) {
    if (corpus.col_ptr[j + 1] < corpus.col_ptr[j]) {
      throw std::invalid_argument("column offsets must not decrease");
    }
  }
}

// Term `term` of the corpus, its documents checked to be in range and in
// increasing order as they are read.
struct term_documents {
  const int* begin;
  const int* end;
};

term_documents documents_of(const document_sets& corpus, int term) {
  if (term < 0 || static_cast<std::size_t>(term) >= corpus.num_terms) {
    throw std::invalid_argument("top term id " + std::to_string(term) +
                                " is outside the corpus's " +
                                std::to_string(corpus.num_terms) + " terms");
  }
  term_documents docs{corpus.row_idx + corpus.col_ptr[term],
                      corpus.row_idx + corpus.col_ptr[term + 1]};
  int previous = -1;
  for (const int* d = docs.begin; d != docs.end; ++d) {
    if (*d <= previous || *d >= corpus.num_docs) {
      throw std::invalid_argument(
          "the documents of a term must be distinct ids in increasing order, "
          "below the number of documents");
    }
    previous = *d;
  }
  return docs;
}

double mean_or_nan(double sum, int count) {
  return count > 0 ? sum / count : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

coherence_scores topic_coherence(const document_sets& corpus,
                                 const int* top_terms, int n, int k,
                                 const poller& check) {
  if (n < 1 || k < 0) {
    throw std::invalid_argument("need at least one top term per topic");
  }
  check_corpus(corpus);
  const std::size_t ranks = static_cast<std::size_t>(n);
  coherence_scores scores;
  scores.doc_freq.assign(ranks * k, 0);
  scores.npmi.assign(k, 0.0);
  scores.umass.assign(k, 0.0);

  // The co-document counts of one topic come from one sweep over its terms'
  // documents: each document keeps a list of the ranks already seen in it
  // (nodes of a pool, linked from `head`), and a new rank met in a document
  // pairs with every rank on that document's list. The work is the number of
  // (term, document) entries read plus the pairs actually found together.
  std::vector<int> head(corpus.num_docs, -1);
  std::vector<int> node_rank;
  std::vector<int> node_next;
  std::vector<int> together(ranks * ranks);
  std::vector<term_documents> docs(ranks);
  const double log_docs = std::log(static_cast<double>(corpus.num_docs));

  for (int t = 0; t < k; ++t) {
    const int* terms = top_terms + ranks * t;
    int* doc_freq = scores.doc_freq.data() + ranks * t;
    std::fill(together.begin(), together.end(), 0);
    node_rank.clear();
    node_next.clear();
    for (std::size_t a = 0; a < ranks; ++a) {
      docs[a] = documents_of(corpus, terms[a]);
      doc_freq[a] = static_cast<int>(docs[a].end - docs[a].begin);
      for (const int* d = docs[a].begin; d != docs[a].end; ++d) {
        for (int node = head[*d]; node >= 0; node = node_next[node]) {
          ++together[node_rank[node] * ranks + a];
        }
        node_rank.push_back(static_cast<int>(a));
        node_next.push_back(head[*d]);
        head[*d] = static_cast<int>(node_rank.size()) - 1;
      }
      check();
    }
    for (std::size_t a = 0; a < ranks; ++a) {
      for (const int* d = docs[a].begin; d != docs[a].end; ++d) head[*d] = -1;
    }

    double npmi = 0.0;
    double umass = 0.0;
    int pairs = 0;
    for (std::size_t a = 0; a < ranks; ++a) {
      if (doc_freq[a] == 0) continue;
      check();
      for (std::size_t b = a + 1; b < ranks; ++b) {
        if (doc_freq[b] == 0) continue;
        const int both = together[a * ranks + b];
        ++pairs;
        umass += std::log((both + 1.0) / doc_freq[a]);
        if (both == 0) {
          npmi += -1.0;
        } else if (both == corpus.num_docs) {
          npmi += 1.0;
        } else {
          const double log_both = std::log(static_cast<double>(both));
          npmi += (log_both + log_docs - std::log(doc_freq[a] + 0.0) -
                   std::log(doc_freq[b] + 0.0)) /
                  (log_docs - log_both);
        }
      }
    }
    scores.npmi[t] = mean_or_nan(npmi, pairs);
    scores.umass[t] = mean_or_nan(umass, pairs);
  }
  return scores;
}

}  // namespace borvik
