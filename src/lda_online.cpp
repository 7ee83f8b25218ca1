#include "lda_online.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "corpus.h"
#include "lda_state.h"

namespace {

std::string str(long long x) { return std::to_string(x); }

void check_sizes(const Rcpp::IntegerVector& doc_ids,
                 const Rcpp::IntegerVector& term_ids,
                 const Rcpp::IntegerVector& counts, int num_topics,
                 int batch_size) {
  if (doc_ids.size() != term_ids.size() || doc_ids.size() != counts.size()) {
    throw std::invalid_argument(
        "doc_ids, term_ids and counts must have the same length, not " +
        str(doc_ids.size()) + ", " + str(term_ids.size()) + " and " +
        str(counts.size()));
  }
  if (num_topics == 0) {
    throw std::invalid_argument("num_topics must be at least 1, not 0");
  }
  if (batch_size < 1) {
    throw std::invalid_argument(
        batch_size == NA_INTEGER
            ? std::string("batch_size must be at least 1, not NA")
            : "batch_size must be at least 1, not " + str(batch_size));
  }
}

void check_counts(const Rcpp::IntegerVector& counts) {
  const R_xlen_t n = counts.size();
  for (R_xlen_t i = 0; i < n; ++i) {
    const int c = counts[i];
    if (c == NA_INTEGER) {
      throw std::invalid_argument("counts must not be NA: counts[" +
                                  str(i + 1) + "] is NA");
    }
    if (c < 0) {
      throw std::invalid_argument("counts must not be negative: counts[" +
                                  str(i + 1) + "] is " + str(c));
    }
  }
}

// Every document id must be a row of Gamma: with num_docs distinct ids, that
// means exactly 0 .. num_docs - 1. Anything else would leave a row without
// words and drop the words of the stray id.
void check_document_ids(const borvik::corpus_map& corpus) {
  const long long num_docs = static_cast<long long>(corpus.size());
  bool has_na = false;
  long long stray = 0;
  bool has_stray = false;
  corpus.for_each([&](int d, const borvik::term_counts&) {
    if (d == NA_INTEGER) {
      has_na = true;
    } else if ((d < 0 || d >= num_docs) && !has_stray) {
      has_stray = true;
      stray = d;
    }
  });
  if (has_na) throw std::invalid_argument("doc_ids must not be NA");
  if (has_stray) {
    throw std::invalid_argument(
        "doc_ids must be exactly 0, ..., " + str(num_docs - 1) + " (" +
        str(num_docs) + " distinct documents), but include " + str(stray));
  }
}

// One pass; the last count wins for a repeated (document, term) pair.
borvik::corpus_map read_corpus(const Rcpp::IntegerVector& doc_ids,
                               const Rcpp::IntegerVector& term_ids,
                               const Rcpp::IntegerVector& counts) {
  borvik::corpus_map corpus;
  const R_xlen_t n = doc_ids.size();
  for (R_xlen_t i = 0; i < n; ++i) {
    corpus[doc_ids[i]][term_ids[i]] = counts[i];
  }
  return corpus;
}

// The number of distinct values: a bitmap over their range when the range is
// not much wider than the vector (dense ids), a hash set otherwise.
int count_distinct(const Rcpp::IntegerVector& ids) {
  const R_xlen_t n = ids.size();
  if (n == 0) return 0;
  const auto range = std::minmax_element(ids.begin(), ids.end());
  const long long low = *range.first;
  const long long width = static_cast<long long>(*range.second) - low + 1;
  if (width <= 4 * static_cast<long long>(n) + 1024) {
    std::vector<unsigned char> seen(static_cast<std::size_t>(width), 0);
    int distinct = 0;
    for (R_xlen_t i = 0; i < n; ++i) {
      unsigned char& mark = seen[static_cast<std::size_t>(ids[i] - low)];
      distinct += !mark;
      mark = 1;
    }
    return distinct;
  }
  borvik::int_hash_map<unsigned char> distinct;
  for (R_xlen_t i = 0; i < n; ++i) distinct[ids[i]] = 1;
  return static_cast<int>(distinct.size());
}

// An R matrix holds at most INT_MAX rows and columns; a negative num_topics
// with an empty corpus would otherwise ask R for a negative dimension.
// The allocation runs under unwind protection: if R cannot allocate, its
// error jump resumes only after the C++ frames have unwound.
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

SEXP result_list(SEXP lambda, SEXP gamma) {
  return Rcpp::unwindProtect([&]() -> SEXP {
    SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(result, 0, lambda);
    SET_VECTOR_ELT(result, 1, gamma);
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(names, 0, Rf_mkChar("Lambda"));
    SET_STRING_ELT(names, 1, Rf_mkChar("Gamma"));
    Rf_setAttrib(result, R_NamesSymbol, names);
    UNPROTECT(2);
    return result;
  });
}

}  // namespace

Rcpp::List lda_online_cpp(const Rcpp::IntegerVector& doc_ids,
                          const Rcpp::IntegerVector& term_ids,
                          const Rcpp::IntegerVector& counts, int num_topics,
                          int num_passes, int batch_size, int max_iter,
                          double tau0, double kappa, double eta, double alpha) {
  check_sizes(doc_ids, term_ids, counts, num_topics, batch_size);
  check_counts(counts);
  borvik::corpus_map corpus = read_corpus(doc_ids, term_ids, counts);
  check_document_ids(corpus);
  const int num_docs = static_cast<int>(corpus.size());
  const int num_terms = count_distinct(term_ids);

  LDA_State state(num_docs, num_terms, num_topics, corpus, eta, alpha);
  state.fit_model(num_passes, batch_size, max_iter, tau0, kappa);

  Rcpp::Shield<SEXP> lambda(as_r_matrix(state.lambda, "Lambda"));
  Rcpp::Shield<SEXP> gamma(as_r_matrix(state.gamma, "Gamma"));
  return Rcpp::List(result_list(lambda, gamma));
}
