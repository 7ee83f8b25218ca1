/*
 * Decides, word by word, which half of each document is scored, and returns the result as counts
 * per entry. A first pass totals each document's words, which sizes the thread workspaces and the
 * blocks. Each block then draws its uniforms serially, in word order, before the team ranks its
 * documents in parallel. Threads share only the read-only inputs and write disjoint ranges of the
 * result.
 */
#include "arma_setup.h"

#include "completion_split.h"

#include <algorithm>
#include <cstdint>

#include "r_services.h"

namespace borvik {
namespace {

// Per thread: a document's word positions and the entry of each word.
struct split_workspace {
  std::vector<std::size_t> order;
  std::vector<std::size_t> entry_of_word;
};

// Scores the floor(N / 2) words of the smallest numbers u[0 .. N - 1] of one
// document whose entries start at `first`.
void split_document(const double* u, std::size_t words, const double* counts,
                    std::size_t first, std::size_t last, double* scored,
                    split_workspace& w) {
  w.order.resize(words);
  w.entry_of_word.resize(words);
  std::size_t j = 0;
  for (std::size_t e = first; e < last; ++e) {
    const std::size_t n = static_cast<std::size_t>(counts[e]);
    // Counts 2, 0, 1 from entry 5 on give 5, 5, 7: an entry without words takes no position.
    std::fill_n(w.entry_of_word.begin() + static_cast<std::ptrdiff_t>(j), n, e);
    j += n;
  }
  for (std::size_t i = 0; i < words; ++i) w.order[i] = i;
  const std::size_t half = words / 2;
  // Breaking ties by position makes the order total, so the chosen set is unique however the
  // selection permutes the indices.
  const auto smaller = [u](std::size_t a, std::size_t b) {
    return u[a] < u[b] || (u[a] == u[b] && a < b);
  };
  if (half > 0 && half < words) {
    std::nth_element(w.order.begin(),
                     w.order.begin() + static_cast<std::ptrdiff_t>(half),
                     w.order.end(), smaller);
  }
  for (std::size_t e = first; e < last; ++e) scored[e] = 0.0;
  // The selection leaves the half smallest in front, in no particular order, which whole-number
  // increments do not notice. A one-word document has half = 0 and scores nothing.
  for (std::size_t i = 0; i < half; ++i) scored[w.entry_of_word[w.order[i]]] += 1.0;
}

}  // namespace

std::vector<double> split_for_completion(const int* doc_start,
                                         std::size_t num_docs,
                                         const double* counts,
                                         std::size_t block_words,
                                         const thread_team& team) {
  const std::size_t entries =
      num_docs > 0 ? static_cast<std::size_t>(doc_start[num_docs]) : 0;
  std::vector<double> scored(entries, 0.0);
  std::vector<std::size_t> doc_words(num_docs, 0);
  std::size_t longest = 0;
  for (std::size_t d = 0; d < num_docs; ++d) {
    for (int e = doc_start[d]; e < doc_start[d + 1]; ++e) {
      doc_words[d] += static_cast<std::size_t>(counts[e]);
    }
    longest = std::max(longest, doc_words[d]);
  }
  // Reserved for the longest document, so the resizes inside the parallel run never reallocate.
  std::vector<split_workspace> workspaces(team.size());
  for (split_workspace& w : workspaces) {
    w.order.reserve(longest);
    w.entry_of_word.reserve(longest);
  }
  std::vector<double> u;
  std::vector<std::size_t> offset;  // of each document of the block in u
  for (std::size_t first = 0; first < num_docs;) {
    // The block: documents first .. last - 1, at least one, until it holds
    // block_words words.
    std::size_t last = first;
    std::size_t words = 0;
    offset.clear();
    // With block_words 10 and documents of 6, 3 and 8 words, the offsets are 0, 6, 9 and the block
    // holds 17 words.
    while (last < num_docs && (last == first || words < block_words)) {
      offset.push_back(words);
      words += doc_words[last++];
    }
    u.resize(words);
    for (std::size_t i = 0; i < words; ++i) {
      u[i] = draw_uniform();
      if ((i & 65535) == 65535) team.poll();
    }
    team.poll();
    team.run(last - first, [&](std::size_t b, const task_context& context) {
      const std::size_t d = first + b;
      split_document(u.data() + offset[b], doc_words[d], counts,
                     static_cast<std::size_t>(doc_start[d]),
                     static_cast<std::size_t>(doc_start[d + 1]), scored.data(),
                     workspaces[context.thread()]);
    });
    first = last;
  }
  return scored;
}

}  // namespace borvik
