// The local step of online LDA for one document: the fixed point of the
// document's topic vector gamma_d under fixed topic-word expectations,
//   gamma_d = alpha + theta (.) ((counts / phi_norm) x beta_d^T),
// alpha being the K-vector of the document-topic prior,
//   theta = exp(E[log Dirichlet(gamma_d)]), phi_norm = theta x beta_d + 1e-100,
// iterated until the mean absolute change of gamma_d is at most 0.001 (a NaN
// change never ends it) or max_iter times. The fit runs it for every
// document of a minibatch; predict() and perplexity() run it for new
// documents.
//
// Everything it touches is given to it: the document, the expectation
// columns, its inputs and outputs and a workspace, so that documents can be
// fitted side by side on different threads. It allocates nothing and calls
// nothing that could throw except the poll (once per iteration and once
// after the loop, as the registered routine's interrupt checks are placed)
// and dirichlet_expectation's digamma errors.
#ifndef BORVIK_TANE_DOCUMENT_KERNEL_H
#define BORVIK_TANE_DOCUMENT_KERNEL_H

#include <cstddef>
#include <vector>

#include "documents.h"
#include "thread_team.h"

namespace borvik {

// Scratch space of one thread: enough for K topics and documents of up to
// max_terms terms.
class document_workspace {
 public:
  void reserve(std::size_t K, std::size_t max_terms);

 private:
  friend void fit_document(const document&, const double*, std::size_t,
                           const double*, int, double*, double*, double*,
                           document_workspace&, const task_context&);
  std::vector<double> beta_t_;    // max_terms x K: the document's columns, transposed
  std::vector<const double*> columns_;  // max_terms
  std::vector<double> phi_norm_;  // max_terms
  std::vector<double> last_;      // K
  std::vector<double> sums_;      // K
  std::vector<double> change_;    // K
};

// Fits doc's topic vector. beta + w * K is the current expectation column of
// term w (K values) for every term of doc. On entry gamma_d holds the start
// vector and theta the expectation the first phi_norm is taken from; on
// return gamma_d holds the fitted vector, theta the expectation the last
// phi_norm was taken from, and ratio[j] = counts[j] / phi_norm[j] with that
// last phi_norm (doc.n values): the document's statistics are
// theta[k] * ratio[j] for topic k and term j. alpha holds K values (a
// symmetric prior is its value K times: the same bits as a scalar). K >= 1.
void fit_document(const document& doc, const double* beta, std::size_t K,
                  const double* alpha, int max_iter, double* gamma_d, double* theta,
                  double* ratio, document_workspace& workspace,
                  const task_context& context);

// exp, element by element, in place.
void exp_in_place(double* x, std::size_t n);

}  // namespace borvik

#endif
