#include "floating_point.h"

#include "documents.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <stdexcept>
#include <string>

namespace borvik {
namespace {

// Loops over the triplets poll every this many items.
constexpr std::size_t poll_every = 1u << 16;

std::string str(long long x) { return std::to_string(x); }

void check_sizes(const triplets& input, int num_topics, int batch_size) {
  if (input.n_doc_ids != input.n_term_ids ||
      input.n_doc_ids != input.n_counts) {
    throw std::invalid_argument(
        "doc_ids, term_ids and counts must have the same length, not " +
        str(static_cast<long long>(input.n_doc_ids)) + ", " +
        str(static_cast<long long>(input.n_term_ids)) + " and " +
        str(static_cast<long long>(input.n_counts)));
  }
  if (num_topics == 0) {
    throw std::invalid_argument("num_topics must be at least 1, not 0");
  }
  if (batch_size < 1) {
    throw std::invalid_argument(
        batch_size == INT_MIN  // R's NA
            ? std::string("batch_size must be at least 1, not NA")
            : "batch_size must be at least 1, not " + str(batch_size));
  }
}

void check_counts(const int* counts, std::size_t n, const poller& poll) {
  for (std::size_t i = 0; i < n; ++i) {
    if (i % poll_every == 0) poll();
    const int c = counts[i];
    if (c == INT_MIN) {
      throw std::invalid_argument("counts must not be NA: counts[" +
                                  str(static_cast<long long>(i) + 1) +
                                  "] is NA");
    }
    if (c < 0) {
      throw std::invalid_argument("counts must not be negative: counts[" +
                                  str(static_cast<long long>(i) + 1) +
                                  "] is " + str(c));
    }
  }
}

// Every document id must be a row of Gamma: with num_docs distinct ids, that
// means exactly 0 .. num_docs - 1. Anything else would leave a row without
// words and drop the words of the stray id.
void check_document_ids(const corpus_map& corpus) {
  const long long num_docs = static_cast<long long>(corpus.size());
  bool has_na = false;
  long long stray = 0;
  bool has_stray = false;
  corpus.for_each([&](int d, const term_counts&) {
    if (d == INT_MIN) {
      has_na = true;
    } else if ((d < 0 || d >= num_docs) && !has_stray) {
      has_stray = true;
      stray = d;
    }
  });
  if (has_na) throw std::invalid_argument("doc_ids must not be NA");
  if (has_stray) {
    throw std::invalid_argument(
        "doc_ids must be exactly 0, ..., " + str(num_docs - 1) + " (" +
        str(num_docs) + " distinct documents), but include " + str(stray));
  }
}

// One pass; the last count wins for a repeated (document, term) pair.
corpus_map read_map(const triplets& input, const poller& poll) {
  corpus_map corpus;
  for (std::size_t i = 0; i < input.n_doc_ids; ++i) {
    if (i % poll_every == 0) poll();
    corpus[input.doc_ids[i]][input.term_ids[i]] = input.counts[i];
  }
  return corpus;
}

// The number of distinct values: a bitmap over their range when the range is
// not much wider than the vector (dense ids), a hash set otherwise.
int count_distinct(const int* ids, std::size_t n, const poller& poll) {
  if (n == 0) return 0;
  const auto range = std::minmax_element(ids, ids + n);
  const long long low = *range.first;
  const long long width = static_cast<long long>(*range.second) - low + 1;
  if (width <= 4 * static_cast<long long>(n) + 1024) {
    std::vector<unsigned char> seen(static_cast<std::size_t>(width), 0);
    int distinct = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i % poll_every == 0) poll();
      unsigned char& mark = seen[static_cast<std::size_t>(ids[i] - low)];
      distinct += !mark;
      mark = 1;
    }
    return distinct;
  }
  int_hash_map<unsigned char> distinct;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % poll_every == 0) poll();
    distinct[ids[i]] = 1;
  }
  return static_cast<int>(distinct.size());
}

}  // namespace

document_set document_set::flatten(const corpus_map& corpus, int num_docs,
                                   int num_terms, bool drop_zero_counts,
                                   const poller& poll) {
  const std::size_t D = num_docs > 0 ? static_cast<std::size_t>(num_docs) : 0;
  document_set set;
  std::size_t total = 0;
  corpus.for_each([&](int, const term_counts& terms) { total += terms.size(); });
  set.start_.assign(D + 1, 0);
  set.bad_term_.assign(D, 0);
  set.terms_.reserve(total);
  set.counts_.reserve(total);
  std::size_t since_poll = 0;
  for (std::size_t d = 0; d < D; ++d) {
    const term_counts* terms = corpus.find(static_cast<int>(d));
    if (terms != nullptr) {
      since_poll += terms->size();
      if (since_poll >= poll_every) {
        poll();
        since_poll = 0;
      }
      terms->for_each([&](int term, int count) {
        const bool in_range = term >= 0 && term < num_terms;
        if (!in_range) set.bad_term_[d] = 1;
        if (drop_zero_counts && in_range && count == 0) return;
        set.terms_.push_back(term);
        set.counts_.push_back(static_cast<double>(count));
      });
    }
    set.start_[d + 1] = set.terms_.size();
    set.max_terms_ = std::max(set.max_terms_, set.start_[d + 1] - set.start_[d]);
  }
  return set;
}

document_set document_set::from_compressed(const int* start,
                                           std::size_t num_docs,
                                           const int* terms,
                                           const double* counts,
                                           std::size_t n_entries,
                                           int num_terms) {
  if (start[0] != 0 ||
      static_cast<std::size_t>(start[num_docs]) != n_entries) {
    throw std::invalid_argument(
        "the document pointers must run from 0 to the number of entries");
  }
  document_set set;
  set.start_.assign(num_docs + 1, 0);
  set.bad_term_.assign(num_docs, 0);
  set.terms_.reserve(n_entries);
  set.counts_.reserve(n_entries);
  for (std::size_t d = 0; d < num_docs; ++d) {
    if (start[d + 1] < start[d] ||
        static_cast<std::size_t>(start[d + 1]) > n_entries) {
      throw std::invalid_argument(
          "the document pointers must not decrease nor pass the number of "
          "entries");
    }
    for (int e = start[d]; e < start[d + 1]; ++e) {
      const int term = terms[e];
      const double count = counts[e];
      if (term < 0 || term >= num_terms) {
        throw std::invalid_argument("term ids must lie in 0 .. " +
                                    str(num_terms - 1LL) + ", not " +
                                    str(term));
      }
      if (!(count >= 0.0 && count <= DBL_MAX)) {
        throw std::invalid_argument(
            "counts must be finite and at least 0");
      }
      if (count == 0.0) continue;
      set.terms_.push_back(term);
      set.counts_.push_back(count);
    }
    set.start_[d + 1] = set.terms_.size();
    set.max_terms_ = std::max(set.max_terms_, set.start_[d + 1] - set.start_[d]);
  }
  return set;
}

document_set document_set::renumbered(const std::vector<int>& new_id) const {
  document_set set(*this);
  for (int& term : set.terms_) term = new_id[static_cast<std::size_t>(term)];
  return set;
}

corpus_intake read_corpus(const triplets& input, int num_topics,
                          int batch_size, bool drop_zero_counts,
                          const poller& poll) {
  check_sizes(input, num_topics, batch_size);
  check_counts(input.counts, input.n_counts, poll);
  const corpus_map corpus = read_map(input, poll);
  check_document_ids(corpus);
  const int num_docs = static_cast<int>(corpus.size());
  const int num_terms = count_distinct(input.term_ids, input.n_term_ids, poll);
  return corpus_intake{document_set::flatten(corpus, num_docs, num_terms,
                                             drop_zero_counts, poll),
                       num_docs, num_terms};
}

}  // namespace borvik
