// The corpus as the engine reads it: every document's terms and counts laid
// out one after another (compressed rows), and the two intakes that build
// it: from compressed rows as R's sparse matrices hold them (every fit of
// the package), and from (document, term, count) triplets (the registered
// routine).
//
// Both intakes check what would make a fit meaningless or never end and
// throw std::invalid_argument, before any random number is drawn. Term ids
// are not refused: a document holding one outside 0 .. num_terms - 1 is
// marked, and the fit raises the linear-algebra library's own index error
// when it first visits that document (lda_state.cpp).
//
// A document's terms come in increasing term-id order from the triplets
// (the last count of a repeated (document, term) pair winning), and in the
// order given from compressed rows, which R gives in term-id order: the
// same corpus makes the same documents either way, and so the same sums.
// Nothing here touches R; `poll` is called every so many entries so that a
// long intake can be interrupted.
#ifndef BORVIK_TANE_DOCUMENTS_H
#define BORVIK_TANE_DOCUMENTS_H

#include <cstddef>
#include <vector>

#include "thread_team.h"

namespace borvik {

// One document: n terms (column ids) and their counts, read in place.
struct document {
  const int* terms;
  const double* counts;
  std::size_t n;
};

class document_set {
 public:
  std::size_t size() const { return start_.empty() ? 0 : start_.size() - 1; }
  document operator[](std::size_t d) const {
    const std::size_t begin = start_[d];
    return document{terms_.data() + begin, counts_.data() + begin,
                    start_[d + 1] - begin};
  }
  // Whether document d holds a term id outside 0 .. num_terms - 1.
  bool has_bad_term(std::size_t d) const { return bad_term_[d] != 0; }
  // The largest number of terms of one document.
  std::size_t max_terms() const { return max_terms_; }

  // The documents of a fit in compressed rows: document d's entries are
  // [start[d], start[d + 1]) of terms and counts, num_docs documents over
  // num_terms terms. Documents holding a term id outside 0 .. num_terms - 1
  // are marked. With drop_zero_counts, in-range entries whose count is 0
  // are left out: the caller guarantees that they cannot change a single
  // bit of the fit (see LDA_State). Throws std::invalid_argument unless
  // start runs from 0 to n_entries without falling and every count is
  // finite and at least 0.
  static document_set from_rows(const int* start, std::size_t num_docs,
                                const int* terms, const double* counts,
                                std::size_t n_entries, int num_terms,
                                bool drop_zero_counts, const poller& poll);

  // The same documents with every term id w replaced by new_id[w].
  document_set renumbered(const std::vector<int>& new_id) const;

  // Documents given in compressed form: document d's entries are
  // [start[d], start[d + 1]) of terms and counts. Throws
  // std::invalid_argument unless start runs from 0 to n_entries without
  // falling, every term is in 0 .. num_terms - 1 and every count is finite
  // and at least 0. Zero counts are left out.
  static document_set from_compressed(const int* start, std::size_t num_docs,
                                      const int* terms, const double* counts,
                                      std::size_t n_entries, int num_terms);

 private:
  std::vector<std::size_t> start_;  // document d: [start_[d], start_[d + 1])
  std::vector<int> terms_;
  std::vector<double> counts_;
  std::vector<unsigned char> bad_term_;
  std::size_t max_terms_ = 0;

  void end_document(std::size_t d);
  friend struct triplet_intake;
};

// Parallel triplet vectors as the caller holds them.
struct triplets {
  const int* doc_ids;
  const int* term_ids;
  const int* counts;
  std::size_t n_doc_ids, n_term_ids, n_counts;
};

// The checked corpus with its dimensions: num_docs and num_terms are the
// numbers of distinct document and term ids.
struct corpus_intake {
  document_set documents;
  int num_docs;
  int num_terms;
};

// Checks the triplets (vectors of one length, counts neither NA nor
// negative, document ids exactly 0 .. num_docs - 1) and the settings
// num_topics (not 0) and batch_size (at least 1), and lays the documents
// out (dropping zero counts when drop_zero_counts). num_docs and num_terms
// are the numbers of distinct ids.
corpus_intake read_corpus(const triplets& input, int num_topics,
                          int batch_size, bool drop_zero_counts,
                          const poller& poll);

}  // namespace borvik

#endif
