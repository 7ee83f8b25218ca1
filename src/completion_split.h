// The split of held-out documents for document completion: each word of a
// document is either scored or used to infer the document's topics.
//
// Words are laid out one by one: documents in order, within a document its
// entries in order, each entry's count of words together. Each word gets
// one uniform number from R's generator, in that order, and in each
// document of N words the floor(N / 2) words with the smallest numbers are
// scored (of two equal numbers, the word laid out first is the smaller).
// The uniforms are drawn on R's thread a block of documents at a time (at
// least block_words words, or one document); the words of a block are then
// chosen for its documents side by side. Neither the block size nor the
// thread count changes the result.
#ifndef BORVIK_TANE_COMPLETION_SPLIT_H
#define BORVIK_TANE_COMPLETION_SPLIT_H

#include <cstddef>
#include <vector>

#include "thread_team.h"

namespace borvik {

// Document d's entries are doc_start[d] .. doc_start[d + 1] - 1 of counts
// (whole numbers >= 0, checked by the caller). Returns, per entry, how many
// of its words are scored.
std::vector<double> split_for_completion(const int* doc_start,
                                         std::size_t num_docs,
                                         const double* counts,
                                         std::size_t block_words,
                                         const thread_team& team);

}  // namespace borvik

#endif
