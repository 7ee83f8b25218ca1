// What the boundary files of the native entry points (lda_online.cpp,
// lda_fit_call.cpp, lda_infer.cpp, native_engine.cpp, digamma_call.cpp,
// topic_coherence_call.cpp, topic_distances.cpp) and held_matrix.cpp share: the conversion of R
// arguments by Rcpp's rules, the triplet view of three integer vectors, the
// checks of settings, and the building of R results.
#ifndef BORVIK_TANE_R_BOUNDARY_H
#define BORVIK_TANE_R_BOUNDARY_H

#include "arma_setup.h"

#include <cstring>
#include <stdexcept>

#include "documents.h"
#include "lda_fit.h"

namespace borvik {
namespace boundary {

// R's coercion of an argument can itself raise an R error (a coercion
// warning under options(warn = 2), or a failed allocation). Coercing under
// unwind protection lets the C++ frames, the random-number scope among them,
// unwind before that error goes on. Objects that are not of a coercible type
// are left to Rcpp's conversion, which reports them.
SEXP coerced(SEXP x, int target);

// A scalar by Rcpp's rules: "Expecting a single value: [extent=%i]." for a
// length other than 1, "Not compatible with requested type: [type=%s;
// target=%s]." for a type R cannot coerce.
template <typename T>
T scalar_argument(SEXP x) {
  const int target = Rcpp::traits::r_sexptype_traits<T>::rtype;
  // The length is checked before the type, as Rcpp does.
  if (Rf_length(x) != 1) return Rcpp::as<T>(x);
  return Rcpp::as<T>(coerced(x, target));
}

// An integer vector by Rcpp's rules; one of R's integer type is used in
// place.
inline Rcpp::IntegerVector vector_argument(SEXP x) {
  return Rcpp::IntegerVector(coerced(x, INTSXP));
}

inline triplets as_triplets(const Rcpp::IntegerVector& doc_ids,
                            const Rcpp::IntegerVector& term_ids,
                            const Rcpp::IntegerVector& counts) {
  return triplets{doc_ids.begin(), term_ids.begin(), counts.begin(),
                  static_cast<std::size_t>(doc_ids.size()),
                  static_cast<std::size_t>(term_ids.size()),
                  static_cast<std::size_t>(counts.size())};
}

// The eleven arguments of a fit (triplets and settings, in the registered
// routine's order), converted from the last to the first: a bad scalar is
// reported before any integer vector is built. The vectors are released in
// the reverse order of their construction: doc_ids, term_ids, counts.
struct fit_arguments {
  fit_settings settings;
  Rcpp::IntegerVector counts;
  Rcpp::IntegerVector term_ids;
  Rcpp::IntegerVector doc_ids;

  triplets corpus() const { return as_triplets(doc_ids, term_ids, counts); }
};
fit_arguments read_fit_arguments(SEXP doc_ids, SEXP term_ids, SEXP counts,
                                 SEXP num_topics, SEXP num_passes,
                                 SEXP batch_size, SEXP max_iter, SEXP tau0,
                                 SEXP kappa, SEXP eta, SEXP alpha);

// Checks of arguments for the native entry points but the registered
// routine: each throws std::invalid_argument naming the argument and the
// value it got, before anything is drawn or allocated.
// A whole number of at least `least` (R's NA, INT_MIN here, is named).
void require_at_least(int value, int least, const char* name);
// A finite number of at least `least`.
double require_finite(double value, double least, const char* name);
// Every element finite and at least 0.
void require_finite_non_negative(const double* begin, std::size_t n,
                                 const char* name);
// Only NA among the whole numbers and NaN or an infinity among the reals:
// the package's fit keeps the registered routine's arithmetic on every
// finite setting.
void check_finite_settings(const fit_settings& s);
// A thread count: a whole number of at least 1.
inline void check_threads(int threads) {
  require_at_least(threads, 1, "threads");
}

// list(Lambda, Gamma) of a fitted state.
SEXP fit_result(const LDA_State& state);

// A new R numeric matrix holding a copy of m. An R matrix holds at most
// INT_MAX rows and columns; beyond that a std::length_error names the
// result. R's allocation runs under unwind protection.
SEXP as_r_matrix(const arma::Mat<double>& m, const char* name);

// list(name_1 = value_1, ...), built under unwind protection.
SEXP named_list(std::initializer_list<std::pair<const char*, SEXP> > elements);

// Runs f(); the library's index checks (Mat::elem(), Mat::row()) throw
// std::out_of_range, reported as the logic errors they are, with the same
// text.
template <typename F>
auto index_errors_as_logic_errors(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::out_of_range& e) {
    throw std::logic_error(e.what());
  }
}

// The index of the element `name` of a list (VECSXP) with names, or -1
// when x is no such list or has no element of that name.
inline R_xlen_t element_index(SEXP x, const char* name) {
  if (TYPEOF(x) != VECSXP) return -1;
  const SEXP names = Rf_getAttrib(x, R_NamesSymbol);
  if (names == R_NilValue) return -1;
  for (R_xlen_t i = 0; i < Rf_xlength(x); ++i) {
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return i;
  }
  return -1;
}

// The element `name` of a list, or NULL when it has none.
inline SEXP element_or_null(SEXP x, const char* name) {
  const R_xlen_t i = element_index(x, name);
  return i < 0 ? R_NilValue : VECTOR_ELT(x, i);
}

}  // namespace boundary
}  // namespace borvik

#endif
