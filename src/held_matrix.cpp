#include "held_matrix.h"

#include <R_ext/Altrep.h>

#include <climits>
#include <memory>
#include <utility>

#include "r_boundary.h"

namespace borvik {
namespace boundary {
namespace {

// What an R matrix of the class owns: the matrix, and the store it views
// (empty when the matrix owns its memory).
struct held_memory {
  arma::Mat<double> matrix;
  std::vector<double> store;
};

R_altrep_class_t held_class;

held_memory* memory_of(SEXP x) {
  return static_cast<held_memory*>(R_ExternalPtrAddr(R_altrep_data1(x)));
}

void free_memory(SEXP pointer) {
  delete static_cast<held_memory*>(R_ExternalPtrAddr(pointer));
  R_ClearExternalPtr(pointer);
}

R_xlen_t held_length(SEXP x) {
  return static_cast<R_xlen_t>(memory_of(x)->matrix.n_elem);
}

void* held_dataptr(SEXP x, Rboolean) { return memory_of(x)->matrix.memptr(); }

const void* held_dataptr_or_null(SEXP x) {
  return memory_of(x)->matrix.memptr();
}

Rboolean held_inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  Rprintf(" borvik.tane matrix of %.0f doubles held in the engine's memory\n",
          static_cast<double>(memory_of(x)->matrix.n_elem));
  return TRUE;
}

}  // namespace

void register_held_matrix_class(DllInfo* dll) {
  held_class = R_make_altreal_class("borvik_tane_held_matrix", "borvik.tane", dll);
  R_set_altrep_Length_method(held_class, held_length);
  R_set_altrep_Inspect_method(held_class, held_inspect);
  R_set_altvec_Dataptr_method(held_class, held_dataptr);
  R_set_altvec_Dataptr_or_null_method(held_class, held_dataptr_or_null);
  // Duplication and serialization are left to R's defaults, which read the
  // elements through the data pointer and make an ordinary vector.
}

SEXP held_matrix(arma::Mat<double>&& m, std::vector<double>&& store,
                 const char* name) {
  // No elements to hold, or dimensions that an R matrix cannot have (which
  // as_r_matrix() refuses before it allocates).
  if (m.n_elem == 0 || m.n_rows > static_cast<arma::uword>(INT_MAX) ||
      m.n_cols > static_cast<arma::uword>(INT_MAX)) {
    return as_r_matrix(m, name);
  }
  const int rows = static_cast<int>(m.n_rows);
  const int cols = static_cast<int>(m.n_cols);
  // Moves the matrix's memory (the library moves, never copies, a matrix
  // of more than a few elements or one that views a store).
  std::unique_ptr<held_memory> memory(new held_memory{std::move(m), std::move(store)});
  // No destructor runs inside the protected call (R's errors jump out of
  // it): the memory is R's once its finalizer is registered, else still
  // the unique_ptr's.
  return Rcpp::unwindProtect([&]() -> SEXP {
    SEXP pointer = PROTECT(R_MakeExternalPtr(memory.get(), R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(pointer, free_memory, FALSE);
    memory.release();
    SEXP x = PROTECT(R_new_altrep(held_class, pointer, R_NilValue));
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(dim)[0] = rows;
    INTEGER(dim)[1] = cols;
    Rf_setAttrib(x, R_DimSymbol, dim);
    UNPROTECT(3);
    return x;
  });
}

}  // namespace boundary
}  // namespace borvik
