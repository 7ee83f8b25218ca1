#include "arma_setup.h"

#include "r_boundary.h"

#include <algorithm>
#include <climits>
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
  return fit_arguments{s, vector_argument(counts), vector_argument(term_ids),
                       vector_argument(doc_ids)};
}

SEXP fit_result(const LDA_State& state) {
  Rcpp::Shield<SEXP> lambda(as_r_matrix(state.lambda, "Lambda"));
  Rcpp::Shield<SEXP> gamma(as_r_matrix(state.gamma, "Gamma"));
  return named_list({{"Lambda", lambda}, {"Gamma", gamma}});
}

SEXP as_r_matrix(const arma::Mat<double>& m, const char* name) {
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
  if (m.n_elem > 0) std::copy(m.begin(), m.end(), REAL(out));
  return out;
}

SEXP named_list(std::initializer_list<std::pair<const char*, SEXP> > elements) {
  return Rcpp::unwindProtect([&]() -> SEXP {
    const R_xlen_t n = static_cast<R_xlen_t>(elements.size());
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
