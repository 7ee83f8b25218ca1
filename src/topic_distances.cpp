// The boundary of compare_topics()'s distances:
//
// _borvik_tane_topic_distances: two topic-term probability matrices given
// terms x topics (each topic one contiguous column) over the same terms, the
// measure ("hellinger", "jensen_shannon" or "cosine") and the number of
// threads. Returns the topics of the first x topics of the second matrix of
// distances, each between 0 and 1:
// - hellinger: sqrt(sum_w (sqrt(p_w) - sqrt(q_w))^2 / 2);
// - jensen_shannon: the divergence in bits, (KL(p || m) + KL(q || m)) / 2
//   with m = (p + q) / 2, a zero probability adding nothing;
// - cosine: 1 - p.q / (|p| |q|).
// Each distance is one sum over the terms in their order, whatever thread
// computes it, so the result does not depend on the thread count. R's
// interrupt is checked throughout.
#include "arma_setup.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "r_boundary.h"
#include "r_services.h"
#include "thread_team.h"

using namespace borvik;

namespace {

enum class distance_measure { hellinger, jensen_shannon, cosine };

distance_measure measure_named(const std::string& name) {
  if (name == "hellinger") return distance_measure::hellinger;
  if (name == "jensen_shannon") return distance_measure::jensen_shannon;
  if (name == "cosine") return distance_measure::cosine;
  throw std::invalid_argument(
      "measure must be \"hellinger\", \"jensen_shannon\" or \"cosine\", not \"" +
      name + "\"");
}

// A column of terms x topics probabilities, read in place.
arma::Mat<double> columns_view(const Rcpp::NumericMatrix& m) {
  return arma::Mat<double>(const_cast<double*>(m.begin()),
                           static_cast<arma::uword>(m.nrow()),
                           static_cast<arma::uword>(m.ncol()), false, true);
}

double hellinger(const double* root_p, const double* root_q, std::size_t n) {
  double sum = 0.0;
  for (std::size_t w = 0; w < n; ++w) {
    const double d = root_p[w] - root_q[w];
    sum += d * d;
  }
  return std::sqrt(sum / 2.0);
}

double jensen_shannon(const double* p, const double* q, std::size_t n) {
  double sum = 0.0;
  for (std::size_t w = 0; w < n; ++w) {
    const double both = p[w] + q[w];
    if (p[w] > 0.0) sum += p[w] * std::log2(2.0 * p[w] / both);
    if (q[w] > 0.0) sum += q[w] * std::log2(2.0 * q[w] / both);
  }
  return sum / 2.0;
}

double dot(const double* p, const double* q, std::size_t n) {
  double sum = 0.0;
  for (std::size_t w = 0; w < n; ++w) sum += p[w] * q[w];
  return sum;
}

}  // namespace

extern "C" SEXP _borvik_tane_topic_distances(SEXP pSEXP, SEXP qSEXP,
                                             SEXP measureSEXP,
                                             SEXP threadsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  const int threads = boundary::scalar_argument<int>(threadsSEXP);
  if (threads < 1) throw std::invalid_argument("threads must be at least 1");
  const distance_measure measure =
      measure_named(Rcpp::as<std::string>(measureSEXP));
  const Rcpp::NumericMatrix p_r(pSEXP);
  const Rcpp::NumericMatrix q_r(qSEXP);
  if (p_r.nrow() != q_r.nrow()) {
    throw std::invalid_argument("p and q must have as many rows (terms)");
  }
  const arma::Mat<double> p = columns_view(p_r);
  const arma::Mat<double> q = columns_view(q_r);
  const std::size_t terms = p.n_rows;
  // What each measure needs of single topics, made before the loop.
  arma::Mat<double> root_p, root_q;
  arma::Col<double> norm_p, norm_q;
  if (measure == distance_measure::hellinger) {
    root_p = arma::sqrt(p);
    root_q = arma::sqrt(q);
  } else if (measure == distance_measure::cosine) {
    norm_p.set_size(p.n_cols);
    norm_q.set_size(q.n_cols);
    for (arma::uword i = 0; i < p.n_cols; ++i) {
      norm_p(i) = std::sqrt(dot(p.colptr(i), p.colptr(i), terms));
    }
    for (arma::uword j = 0; j < q.n_cols; ++j) {
      norm_q(j) = std::sqrt(dot(q.colptr(j), q.colptr(j), terms));
    }
  }
  arma::Mat<double> distances(p.n_cols, q.n_cols);
  const user_interrupt_check check;
  const thread_team team(threads, check);
  team.run(p.n_cols, [&](std::size_t i, const task_context& context) {
    const arma::uword row = static_cast<arma::uword>(i);
    for (arma::uword j = 0; j < q.n_cols; ++j) {
      double d = 0.0;
      switch (measure) {
        case distance_measure::hellinger:
          d = hellinger(root_p.colptr(row), root_q.colptr(j), terms);
          break;
        case distance_measure::jensen_shannon:
          d = jensen_shannon(p.colptr(row), q.colptr(j), terms);
          break;
        case distance_measure::cosine:
          d = 1.0 - dot(p.colptr(row), q.colptr(j), terms) /
                        (norm_p(row) * norm_q(j));
          break;
      }
      distances(row, j) = d;
      context.poll();
    }
  });
  result = boundary::as_r_matrix(distances, "distances");
  return result;
  END_RCPP
}
