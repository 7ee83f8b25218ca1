/*
 * Builds a document_set, flat arrays of terms and counts with start offsets per document, from
 * compressed rows or from triplets. The triplet path checks lengths and counts, derives the
 * dimensions from the distinct ids and checks the document ids before laying anything out, because
 * the layout uses those ids as indices. The compressed paths check entries while copying them.
 * Documents are appended in order, and closing one records its end offset and updates the largest
 * document size.
 */
#include "floating_point.h"

#include "documents.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <stdexcept>
#include <string>

namespace borvik {
namespace {

// Loops over the entries poll every this many items.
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
  // INT_MIN is below 1 as well, so NA is caught by the same test and only the wording of the error
  // differs.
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
    // Tested before the sign: R stores an integer NA as INT_MIN, which would otherwise be reported
    // as a negative count. Positions in the messages start at 1, as in R.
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
// words and drop the words of the stray id. The first stray id in input
// order is named.
void check_document_ids(const int* ids, std::size_t n, int num_docs) {
  bool has_stray = false;
  long long stray = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int d = ids[i];
    if (d == INT_MIN) throw std::invalid_argument("doc_ids must not be NA");
    // The loop goes on after the first stray id, so an NA further along still takes precedence.
    // With num_docs = 3 and ids 0, 5, 7, the error names 5.
    if ((d < 0 || d >= num_docs) && !has_stray) {
      has_stray = true;
      stray = d;
    }
  }
  if (has_stray) {
    throw std::invalid_argument(
        "doc_ids must be exactly 0, ..., " + str(num_docs - 1LL) + " (" +
        str(num_docs) + " distinct documents), but include " + str(stray));
  }
}

// The number of distinct values: a bitmap over their range when the range is
// not much wider than the vector (dense ids), a sorted copy otherwise.
int count_distinct(const int* ids, std::size_t n, const poller& poll) {
  // An empty range has no minimum or maximum to dereference below.
  if (n == 0) return 0;
  const auto range = std::minmax_element(ids, ids + n);
  const long long low = *range.first;
  // Computed in long long, since the width of a range spanning most of int does not fit in an int.
  const long long width = static_cast<long long>(*range.second) - low + 1;
  // Limits the bitmap to four bytes per entry plus 1024. Ids 10, 12, 10 have width 3 and use it;
  // ids 0 and 1000000 have width 1000001, above 4 * 2 + 1024 = 1032, and are sorted instead.
  if (width <= 4 * static_cast<long long>(n) + 1024) {
    std::vector<unsigned char> seen(static_cast<std::size_t>(width), 0);
    int distinct = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i % poll_every == 0) poll();
      unsigned char& mark = seen[static_cast<std::size_t>(ids[i] - low)];
      // !mark is 1 only when a value is first met, so repeats add nothing.
      distinct += !mark;
      mark = 1;
    }
    return distinct;
  }
  std::vector<int> sorted(ids, ids + n);
  poll();
  std::sort(sorted.begin(), sorted.end());
  poll();
  return static_cast<int>(std::unique(sorted.begin(), sorted.end()) -
                          sorted.begin());
}

}  // namespace

// Closes document d at the current end of terms_. start_[d] must already be final, so documents
// are closed in increasing d; one without entries gets an empty range.
void document_set::end_document(std::size_t d) {
  start_[d + 1] = terms_.size();
  max_terms_ = std::max(max_terms_, start_[d + 1] - start_[d]);
}

document_set document_set::from_rows(const int* start, std::size_t num_docs,
                                     const int* terms, const double* counts,
                                     std::size_t n_entries, int num_terms,
                                     bool drop_zero_counts,
                                     const poller& poll) {
  // start holds num_docs + 1 offsets, so start[0] is read even when there are no documents.
  if (start[0] != 0 ||
      static_cast<std::size_t>(start[num_docs]) != n_entries) {
    throw std::invalid_argument(
        "doc_start must run from 0 to the number of entries, " +
        str(static_cast<long long>(n_entries)) + ", not from " +
        str(start[0]) + " to " + str(start[num_docs]));
  }
  document_set set;
  set.start_.assign(num_docs + 1, 0);
  set.bad_term_.assign(num_docs, 0);
  set.terms_.reserve(n_entries);
  set.counts_.reserve(n_entries);
  std::size_t since_poll = 0;
  for (std::size_t d = 0; d < num_docs; ++d) {
    if (start[d + 1] < start[d]) {
      throw std::invalid_argument("doc_start must not decrease, but falls after document " +
                                  str(static_cast<long long>(d) + 1));
    }
    // Accumulated across documents, so that a run of short ones still reaches a poll. A long
    // document polls at most once, before its entries are copied.
    since_poll += static_cast<std::size_t>(start[d + 1] - start[d]);
    if (since_poll >= poll_every) {
      poll();
      since_poll = 0;
    }
    for (int e = start[d]; e < start[d + 1]; ++e) {
      const int term = terms[e];
      const double count = counts[e];
      // Phrased as a negated range test so that NaN, which fails both comparisons, is refused
      // along with negative and infinite counts.
      if (!(count >= 0.0 && count <= DBL_MAX)) {
        throw std::invalid_argument(
            "counts must be finite and at least 0, not counts[" +
            str(e + 1LL) + "]");
      }
      // Only in-range zeros may be dropped. An out-of-range entry marks the document and is kept
      // even when its count is 0, so dropping zeros never hides a bad term id.
      const bool in_range = term >= 0 && term < num_terms;
      if (!in_range) set.bad_term_[d] = 1;
      if (drop_zero_counts && in_range && count == 0.0) continue;
      set.terms_.push_back(term);
      set.counts_.push_back(count);
    }
    set.end_document(d);
  }
  return set;
}

// The triplets laid out document by document, each document's entries in
// increasing term-id order: a counting sort by document (stable, so input
// order within a document), then a sort of each document's entries by term
// and input position, of which the last of a repeated term wins.
struct triplet_intake {
  // Requires document ids already checked to lie in 0 .. num_docs - 1: they index first and next
  // directly.
  static document_set lay_out(const triplets& input, int num_docs,
                              int num_terms, bool drop_zero_counts,
                              const poller& poll) {
    const std::size_t D = static_cast<std::size_t>(num_docs);
    const std::size_t n = input.n_doc_ids;
    std::vector<std::size_t> first(D + 1, 0);
    // Each count goes one slot up, so that the running sum leaves first[d] at the start of
    // document d. Ids 1, 0, 1 give 0, 1, 2 and then 0, 1, 3.
    for (std::size_t i = 0; i < n; ++i) ++first[input.doc_ids[i] + 1];
    for (std::size_t d = 0; d < D; ++d) first[d + 1] += first[d];
    std::vector<std::size_t> by_doc(n);
    {
      // A moving copy of the starts, giving the next free slot of each document. first itself must
      // stay intact, as the layout loop below reads its ranges. For ids 1, 0, 1, by_doc becomes 1,
      // 0, 2.
      std::vector<std::size_t> next(first.begin(), first.end() - 1);
      for (std::size_t i = 0; i < n; ++i) {
        if (i % poll_every == 0) poll();
        by_doc[next[input.doc_ids[i]]++] = i;
      }
    }
    document_set set;
    set.start_.assign(D + 1, 0);
    set.bad_term_.assign(D, 0);
    set.terms_.reserve(n);
    set.counts_.reserve(n);
    std::vector<std::pair<int, std::size_t> > entries;
    std::size_t since_poll = 0;
    for (std::size_t d = 0; d < D; ++d) {
      entries.clear();
      for (std::size_t p = first[d]; p < first[d + 1]; ++p) {
        // The input position is the second sort key, which puts repeats of a term in input order,
        // and it also leads back to the count.
        entries.emplace_back(input.term_ids[by_doc[p]], by_doc[p]);
      }
      since_poll += entries.size();
      if (since_poll >= poll_every) {
        poll();
        since_poll = 0;
      }
      std::sort(entries.begin(), entries.end());
      for (std::size_t j = 0; j < entries.size(); ++j) {
        const int term = entries[j].first;
        // Skips every entry of a run but its last, before zeros are dropped. Counts 2 and then 0
        // for one term therefore leave the 0, which may then be dropped; the 2 does not come back.
        if (j + 1 < entries.size() && entries[j + 1].first == term) continue;
        const int count = input.counts[entries[j].second];
        const bool in_range = term >= 0 && term < num_terms;
        if (!in_range) set.bad_term_[d] = 1;
        if (drop_zero_counts && in_range && count == 0) continue;
        set.terms_.push_back(term);
        set.counts_.push_back(static_cast<double>(count));
      }
      set.end_document(d);
    }
    return set;
  }
};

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
  // These marks stay 0 on this path: an out-of-range term throws instead of being recorded.
  set.bad_term_.assign(num_docs, 0);
  set.terms_.reserve(n_entries);
  set.counts_.reserve(n_entries);
  for (std::size_t d = 0; d < num_docs; ++d) {
    // The upper bound is checked for each document because the last pointer alone does not settle
    // it: with four entries, pointers 0, 9, 4 end correctly, yet document 0 would read past the
    // arrays.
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
      // Dropped only after both checks, so a zero count does not excuse a bad term id.
      if (count == 0.0) continue;
      set.terms_.push_back(term);
      set.counts_.push_back(count);
    }
    set.start_[d + 1] = set.terms_.size();
    set.max_terms_ = std::max(set.max_terms_, set.start_[d + 1] - set.start_[d]);
  }
  return set;
}

// Stored term ids index new_id directly, so each must be below its size. Entries keep their
// positions: with new_id = {2, 0, 1}, terms 0, 1 become 2, 0 and are no longer in increasing
// order.
document_set document_set::renumbered(const std::vector<int>& new_id) const {
  document_set set(*this);
  for (int& term : set.terms_) term = new_id[static_cast<std::size_t>(term)];
  return set;
}

// The order of the calls matters: equal lengths come first, num_docs must be known before the
// document ids can be checked against it, and that check must pass before lay_out indexes by them.
// Term ids are only counted: ids 0, 1, 5 give num_terms = 3, and the document holding 5 is marked.
corpus_intake read_corpus(const triplets& input, int num_topics,
                          int batch_size, bool drop_zero_counts,
                          const poller& poll) {
  check_sizes(input, num_topics, batch_size);
  check_counts(input.counts, input.n_counts, poll);
  const int num_docs = count_distinct(input.doc_ids, input.n_doc_ids, poll);
  check_document_ids(input.doc_ids, input.n_doc_ids, num_docs);
  const int num_terms = count_distinct(input.term_ids, input.n_term_ids, poll);
  return corpus_intake{triplet_intake::lay_out(input, num_docs, num_terms,
                                               drop_zero_counts, poll),
                       num_docs, num_terms};
}

}  // namespace borvik
