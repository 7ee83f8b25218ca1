// LDA_State: the whole state of one online variational fit of LDA.
//
// Promises:
// - After construction and after every completed update, row k of
//   e_log_beta is the Dirichlet expectation of row k of lambda and
//   exp_e_log_beta is its element-wise exponential.
// - Every random number comes from R's generator (r_services.h), in a fixed
//   order: the constructor's num_topics x num_terms draws for lambda; then per
//   pass one uniform for the document order; then per minibatch num_topics
//   draws per entry for the redrawn gamma rows, followed by num_topics start
//   draws at the start of each document.
// - Nothing is validated here (the top-level function checks its input); the
//   failures met are the linear-algebra library's size and index checks,
//   Boost's digamma errors and a user interrupt, all propagated unchanged.
//   An update is not transactional: after an exception the state is only fit
//   to be destroyed.
#ifndef BORVIK_TANE_LDA_STATE_H
#define BORVIK_TANE_LDA_STATE_H

#include <vector>

#include "arma_setup.h"
#include "corpus.h"
#include "r_services.h"

class LDA_State {
 public:
  arma::Mat<double> gamma;           // num_docs x num_topics, row d = document d
  arma::Mat<double> lambda;          // num_topics x num_terms
  arma::Mat<double> e_log_beta;      // num_topics x num_terms
  arma::Mat<double> exp_e_log_beta;  // num_topics x num_terms
  int num_docs;
  int num_terms;
  int num_topics;
  int update_count;  // updates started so far; the first update sees 1
  double eta;        // topic-word prior
  double alpha;      // document-topic prior
  borvik::corpus_map corpus;  // the state's own copy

  // Sizes the matrices, zeroes gamma, draws lambda column by column and
  // derives the two expectation matrices. The corpus is copied.
  LDA_State(int num_docs, int num_terms, int num_topics,
            borvik::corpus_map& corpus, double eta, double alpha);

  // num_passes passes over the documents, each in a fresh random order cut
  // into minibatches of batch_size (>= 1) from the end of the order.
  void fit_model(int num_passes, int batch_size, int max_iter, double tau0,
                 double kappa);

  // One stochastic update from the documents docs (row ids of gamma), with
  // step size (update_count + tau0)^(-kappa). Assumes num_topics >= 1 and a
  // non-empty docs.
  void update_minibatch(std::vector<int> docs, int max_iter, double tau0,
                        double kappa);

 private:
  // The documents flattened once, in each document's term-map order:
  // document d's terms are doc_terms[doc_start[d] .. doc_start[d + 1]).
  std::vector<std::size_t> doc_start;
  std::vector<int> doc_terms;
  std::vector<double> doc_counts;
  arma::uword max_doc_terms;

  // exp_e_log_beta is brought up to date one column at a time, when a
  // document first needs the column after lambda last changed: column w is
  // current when column_epoch[w] == epoch. This is only done while every
  // element of lambda and every row sum is a positive normal double, so that
  // no digamma error can be skipped; otherwise the whole matrix is refreshed
  // at once, in row order, as the errors must be raised.
  std::vector<unsigned long long> column_epoch;
  unsigned long long epoch;
  bool eager_epoch;                    // all columns refreshed at once
  std::vector<arma::uword> fresh_columns;  // brought up to date this epoch
  arma::Row<double> psi_row_sums;      // digamma of each row sum of lambda
  arma::Row<double> row_sums;

  borvik::user_interrupt_check check_user_interrupt;

  // Scratch space, sized at the first update and reused: nothing in the
  // per-document loop allocates.
  arma::Mat<double> sstats;        // num_topics x num_terms
  arma::Mat<double> batch_theta;   // num_topics x minibatch entries
  arma::Row<double> lambda_row;    // num_terms
  arma::Row<double> phi_norm_buf;  // max_doc_terms
  arma::Row<double> ratio_buf;     // max_doc_terms
  std::vector<const double*> doc_columns;  // max_doc_terms
  arma::Mat<double> beta_t_buf;    // max_doc_terms x num_topics
  arma::Row<double> gamma_d;       // num_topics
  arma::Row<double> last_gamma;    // num_topics
  arma::Row<double> theta_d;       // num_topics
  arma::Row<double> topic_sums;    // num_topics
  arma::Row<double> change;        // num_topics

  void flatten_corpus();
  void reserve_workspace(arma::uword batch_entries);
  void refresh_expectations();
  void prepare_expectations(bool lambda_is_normal);
  bool sum_rows();
  const double* expectation_column(arma::uword w);
  void fit_document(int d, const double* theta_start, int max_iter);
  bool blend_lambda(double rho, arma::uword batch_entries);
};

#endif
