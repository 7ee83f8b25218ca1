// The corpus as the engine reads it: every document's terms and counts laid
// out one after another, and the intake that builds it from (document, term,
// count) triplets.
//
// The intake checks what would make a fit meaningless or never end and
// throws std::invalid_argument, before any random number is drawn: vectors of
// different lengths, num_topics = 0, batch_size < 1, NA or negative counts,
// and document ids other than exactly 0 .. num_docs - 1. Term ids are not
// refused here: a document holding one outside 0 .. num_terms - 1 is marked,
// and the fit raises the linear-algebra library's own index error when it
// first visits that document (lda_state.cpp).
//
// A document's terms come in the iteration order of its term map
// (corpus.h), the last count of a repeated (document, term) pair winning.
// Nothing here touches R; `poll` is called every so many triplets so that a
// long intake can be interrupted.
#ifndef BORVIK_TANE_DOCUMENTS_H
#define BORVIK_TANE_DOCUMENTS_H

#include <cstddef>
#include <vector>

#include "corpus.h"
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

  // Lays out the documents 0 .. num_docs - 1 of the map, marking those with
  // a term id outside 0 .. num_terms - 1. With drop_zero_counts, in-range
  // entries whose count is 0 are left out: the caller guarantees that they
  // cannot change a single bit of the fit (see LDA_State).
  static document_set flatten(const corpus_map& corpus, int num_docs,
                              int num_terms, bool drop_zero_counts,
                              const poller& poll);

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

// Checks the triplets and the two settings named above, reads the corpus and
// lays it out (dropping zero counts when drop_zero_counts).
corpus_intake read_corpus(const triplets& input, int num_topics,
                          int batch_size, bool drop_zero_counts,
                          const poller& poll);

}  // namespace borvik

#endif
