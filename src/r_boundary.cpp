/*
 * Converts R arguments to C++ values, refuses unusable ones with messages that name them, and
 * builds R matrices and lists from results. Coercion and allocation can raise R errors, so
 * coerced(), as_r_matrix() and named_list() make those calls under Rcpp::unwindProtect(), which
 * lets C++ frames unwind first. The checks throw std::invalid_argument and write doubles through
 * shown(). fit_result() joins the building parts: as_r_matrix() copies each matrix and
 * named_list() collects them. New R objects are returned unprotected, so a caller must protect
 * them before R allocates again.
 */
#include "arma_setup.h"

#include "r_boundary.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace borvik {
namespace boundary {

SEXP coerced(SEXP x, int target) {
  switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
      // An argument already of the target type is passed through as the same object, without a
      // copy.
      if (TYPEOF(x) != target) {
        return Rcpp::unwindProtect(
            [&]() -> SEXP { return Rf_coerceVector(x, target); });
      }
      return x;
    default:
      return x;
  }
}

fit_arguments read_fit_arguments(SEXP doc_ids, SEXP term_ids, SEXP counts,
                                 SEXP num_topics, SEXP num_passes,
                                 SEXP batch_size, SEXP max_iter, SEXP tau0,
                                 SEXP kappa, SEXP eta, SEXP alpha) {
  fit_settings s;
  s.alpha = scalar_argument<double>(alpha);
  s.eta = scalar_argument<double>(eta);
  s.kappa = scalar_argument<double>(kappa);
  s.tau0 = scalar_argument<double>(tau0);
  s.max_iter = scalar_argument<int>(max_iter);
  s.batch_size = scalar_argument<int>(batch_size);
  s.num_passes = scalar_argument<int>(num_passes);
  s.num_topics = scalar_argument<int>(num_topics);
  // Braced initializers are evaluated from left to right, which fixes the order counts, term_ids,
  // doc_ids; ordinary function arguments would not guarantee it.
  return fit_arguments{s, vector_argument(counts), vector_argument(term_ids),
                       vector_argument(doc_ids)};
}

namespace {

std::string shown(double value) {
  // R's NA is also a NaN, so callers test ISNA() first to have it reported as NA.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// For threads = 0 and a least value of 1 the text reads "threads must be a whole number of at
// least 1, not 0".
[[noreturn]] void refuse(const char* name, const std::string& wanted,
                         const std::string& value) {
  throw std::invalid_argument(std::string(name) + " must be " + wanted +
                              ", not " + value);
}

}  // namespace

void require_at_least(int value, int least, const char* name) {
  // NA_INTEGER is the smallest int and would also fail the next test, but be reported there as a
  // number.
  if (value == NA_INTEGER) {
    refuse(name, "a whole number of at least " + std::to_string(least), "NA");
  }
  if (value < least) {
    refuse(name, "a whole number of at least " + std::to_string(least),
           std::to_string(value));
  }
}

double require_finite(double value, double least, const char* name) {
  // NaN compares false with everything, so value < least alone would let it through.
  if (!std::isfinite(value) || value < least) {
    refuse(name, "a finite number of at least " + shown(least),
           ISNA(value) ? std::string("NA") : shown(value));
  }
  return value;
}

void require_finite_non_negative(const double* begin, std::size_t n,
                                 const char* name) {
  for (std::size_t i = 0; i < n; ++i) {
    const double v = begin[i];
    if (!std::isfinite(v) || v < 0) {
      throw std::invalid_argument(
          std::string(name) + " must hold finite numbers of at least 0, not " +
          (ISNA(v) ? std::string("NA") : shown(v)) + " (element " +
          std::to_string(i + 1) + ")");
    }
  }
}

void check_finite_settings(const fit_settings& s) {
  const std::pair<int, const char*> whole[] = {
      {s.num_topics, "num_topics"}, {s.num_passes, "num_passes"},
      {s.batch_size, "batch_size"}, {s.max_iter, "max_iter"}};
  // The first unusable setting in table order is the one reported, whole numbers before reals.
  for (const auto& w : whole) {
    if (w.first == NA_INTEGER) refuse(w.second, "a whole number", "NA");
  }
  const std::pair<double, const char*> real[] = {
      {s.tau0, "tau0"}, {s.kappa, "kappa"}, {s.eta, "eta"}, {s.alpha, "alpha"}};
  for (const auto& r : real) {
    if (!std::isfinite(r.first)) {
      refuse(r.second, "a finite number",
             ISNA(r.first) ? std::string("NA") : shown(r.first));
    }
  }
}

SEXP fit_result(const LDA_State& state) {
  // Shielded because allocating the second matrix, and then the list, may run the garbage
  // collector.
  Rcpp::Shield<SEXP> lambda(as_r_matrix(state.lambda, "Lambda"));
  Rcpp::Shield<SEXP> gamma(as_r_matrix(state.gamma, "Gamma"));
  return named_list({{"Lambda", lambda}, {"Gamma", gamma}});
}

SEXP as_r_matrix(const arma::Mat<double>& m, const char* name) {
  // Tested on the unsigned sizes, before the casts to int could change them.
  if (m.n_rows > static_cast<arma::uword>(INT_MAX) ||
      m.n_cols > static_cast<arma::uword>(INT_MAX)) {
    throw std::length_error(std::string(name) + " would have " +
                            std::to_string(m.n_rows) + " x " +
                            std::to_string(m.n_cols) +
                            " elements, more than an R matrix can hold");
  }
  const int rows = static_cast<int>(m.n_rows);
  const int cols = static_cast<int>(m.n_cols);
  SEXP out = Rcpp::unwindProtect(
      [&]() -> SEXP { return Rf_allocMatrix(REALSXP, rows, cols); });
  // Both sides are stored by column, so one linear copy is enough. No R allocation happens between
  // creating out and returning it.
  if (m.n_elem > 0) std::copy(m.begin(), m.end(), REAL(out));
  return out;
}

SEXP named_list(std::initializer_list<std::pair<const char*, SEXP> > elements) {
  return Rcpp::unwindProtect([&]() -> SEXP {
    const R_xlen_t n = static_cast<R_xlen_t>(elements.size());
    // The element values must already be protected by the caller, since these allocations can
    // trigger a collection before they are stored.
    SEXP result = PROTECT(Rf_allocVector(VECSXP, n));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
    R_xlen_t i = 0;
    for (const auto& element : elements) {
      SET_VECTOR_ELT(result, i, element.second);
      SET_STRING_ELT(names, i, Rf_mkChar(element.first));
      ++i;
    }
    Rf_setAttrib(result, R_NamesSymbol, names);
    UNPROTECT(2);
    return result;
  });
}

}  // namespace boundary
}  // namespace borvik
