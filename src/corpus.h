// The corpus map: document id -> (term id -> count). A document's terms are
// visited in the inner map's own iteration order, which decides only the
// order of the floating-point sums over that document.
#ifndef BORVIK_TANE_CORPUS_H
#define BORVIK_TANE_CORPUS_H

#include <unordered_map>

namespace borvik {

typedef std::unordered_map<int, int> term_counts;
typedef std::unordered_map<int, term_counts> corpus_map;

}  // namespace borvik

#endif
