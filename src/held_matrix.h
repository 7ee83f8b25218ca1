// A numeric R matrix whose elements stay where the engine computed them:
// the memory of an arma::Mat (and of the store it may view) is taken over
// without a copy and read by R in place, through R's alternative
// representations of vectors. R's vector heap is not asked for the
// elements, so handing a large result to R neither copies it nor sets off
// the garbage collection that an allocation of its size would.
//
// To R the matrix is an ordinary double matrix: it owns its memory alone
// (nothing else keeps a pointer to it), R modifies it in place only where
// R's own rules would modify an ordinary vector in place, duplicates and
// serializes it as an ordinary vector (a saved fit reads back as a plain
// matrix), and frees its memory when the garbage collector frees the
// object. Only R's thread calls these functions.
#ifndef BORVIK_TANE_HELD_MATRIX_H
#define BORVIK_TANE_HELD_MATRIX_H

#include "arma_setup.h"

#include <R_ext/Rdynload.h>

#include <vector>

namespace borvik {
namespace boundary {

// Registers the matrices' class with R; called once, when R loads the
// package's library.
void register_held_matrix_class(DllInfo* dll);

// An R matrix of m's dimensions holding m's elements. m is taken over (left
// empty); store, when m views its memory, goes with it. A matrix of no
// elements, or one too large for an R matrix (std::length_error), is
// handled as as_r_matrix() handles it. R's allocations run under unwind
// protection; if one fails, the memory is freed.
SEXP held_matrix(arma::Mat<double>&& m, std::vector<double>&& store,
                 const char* name);

}  // namespace boundary
}  // namespace borvik

#endif
