// Topic coherence over a reference corpus: how often each topic's top terms
// occur together in the corpus's documents.
//
// The corpus is given as the pattern of a column-compressed documents x
// terms matrix (a dgCMatrix's p and i slots, no stored zeros): column j lists
// the documents that hold term j, in increasing order. Only the columns of
// the topics' top terms are read, and the counts kept are the document
// frequency of each top term and the co-document frequency of each pair of a
// topic's top terms, never anything over the whole vocabulary.
//
// Plain C++: no R types, no calls into R. Bad input (offsets that do not
// describe such a matrix, document ids out of range or out of order, top
// terms outside the columns) is a std::invalid_argument.
#ifndef BORVIK_TANE_TOPIC_COHERENCE_H
#define BORVIK_TANE_TOPIC_COHERENCE_H

#include <cstddef>
#include <vector>

#include "thread_team.h"

namespace borvik {

struct document_sets {
  const int* col_ptr;     // num_terms + 1 offsets into row_idx
  std::size_t num_terms;
  const int* row_idx;     // nnz document ids
  std::size_t nnz;
  int num_docs;
};

struct coherence_scores {
  // n x k, column-major: documents holding the topic's term of each rank.
  std::vector<int> doc_freq;
  // Per topic, the mean over the scored pairs; NaN when no pair is scored
  // (every pair involves a term found in no document).
  std::vector<double> npmi;
  std::vector<double> umass;
};

// top_terms: n x k column-major term ids (0-based columns of the corpus), the
// terms of each topic from rank 1 down.
//
// For the topic's terms of ranks a < b that both occur in the corpus, with
// D(w) the documents holding w, D(a, b) those holding both and N the number
// of documents:
//   NPMI  = log(D(a,b) N / (D(a) D(b))) / -log(D(a,b) / N), which is -1 when
//           D(a,b) = 0 and 1 when D(a,b) = N;
//   UMass = log((D(a,b) + 1) / D(a)), a being the higher-ranked term.
// Pairs with a term of D(w) = 0 are not scored.
// `check` runs after each top term's documents are read and each rank's
// pairs are scored, so that a long count can be interrupted.
coherence_scores topic_coherence(const document_sets& corpus,
                                 const int* top_terms, int n, int k,
                                 const poller& check);

}  // namespace borvik

#endif
