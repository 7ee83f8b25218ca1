// LDA_State: the whole state of one online variational fit of LDA, and the
// fit itself: the training schedule and the minibatch update.
//
// Promises:
// - Expectations. exp_e_log_beta holds exp(E[log beta]) = exp(digamma(lambda)
//   - digamma(row sum of lambda)), but column by column, as documents need
//   it: column w is current for the lambda of now when column_is_current(w).
//   An update brings the columns its documents use up to date before they
//   are fitted, so every document sees the expectations of lambda as it was
//   when the update began. This lazy refresh is used only while every
//   element and every row sum of lambda is a positive normal double, so that
//   no digamma error can be skipped; otherwise the whole matrix is refreshed
//   at once, row by row, where the errors are raised as a refresh in row
//   order meets them. E[log beta] itself is not kept.
// - Random numbers all come from R's generator (r_services.h; the start
//   values of the threaded fits in bulk, R's generator replicated:
//   start_draws.h), in a fixed order: the constructor's num_topics x num_terms draws for lambda; then
//   per pass one uniform for the document order; then per minibatch
//   num_topics draws per entry for the redrawn gamma rows, followed by
//   num_topics start draws for each document, in minibatch order.
// - Same bits at any thread count. Each document is fitted from its own
//   draws against the same expectations, and every sum over documents or
//   terms runs in a fixed order: a column's statistics over the minibatch's
//   documents in minibatch order, a row sum of lambda over the columns in
//   column order.
// - Errors. Nothing is validated here (documents.h checks the input); the
//   failures met are the linear-algebra library's size and index checks,
//   Boost's digamma errors and a user interrupt, propagated unchanged. When
//   several documents of a minibatch fail, the first in minibatch order
//   decides, as in a fit made one document after the other. An update is not
//   transactional: after an exception the state is only fit to be destroyed.
//
// The state is built from lambda's random start here; nothing in the update
// depends on that, so a state may as well start from a given lambda and
// update count.
#ifndef BORVIK_TANE_LDA_STATE_H
#define BORVIK_TANE_LDA_STATE_H

#include <functional>
#include <utility>
#include <vector>

#include "arma_setup.h"
#include "document_kernel.h"
#include "documents.h"
#include "thread_team.h"

namespace borvik {
class start_value_source;
}  // namespace borvik

class LDA_State {
 public:
  arma::Mat<double> gamma;           // num_docs x num_topics, row d = document d
  arma::Mat<double> lambda;          // num_topics x num_terms
  arma::Mat<double> exp_e_log_beta;  // num_topics x num_terms, see above
  int num_docs;
  int num_terms;
  int num_topics;
  int update_count;  // updates started so far; the first update sees 1
  int completed_updates;  // updates whose blend of lambda has finished
  double total_docs;  // documents the model stands for: scales a minibatch
  double eta;        // topic-word prior
  double alpha;      // document-topic prior
  // The document-topic prior per topic: K values, alpha K times unless set
  // otherwise before the first update (a symmetric prior keeps its bits).
  std::vector<double> alpha_topics;
  // The topic-word prior element by element (num_topics x num_terms), or
  // empty for eta everywhere. Columns a state adds for new terms are carried
  // with the scalar eta, so a matrix must hold eta in them.
  arma::Mat<double> eta_matrix;
  // Empirical Bayes (prior_update.cpp): after every update, a Newton step on
  // alpha_topics from the minibatch's documents and one on the scalar eta
  // from lambda, each taken with the update's step size.
  bool learn_alpha = false;
  bool learn_eta = false;
  borvik::document_set documents;  // the state's own copy of the corpus

  // Sizes the matrices, zeroes gamma, draws lambda column by column and
  // prepares the expectations. The team's poll runs between draws.
  LDA_State(int num_docs, int num_terms, int num_topics,
            borvik::document_set documents, double eta, double alpha,
            const borvik::thread_team& team);

  // A model that goes on from an earlier fit: lambda_start (num_topics x
  // W) after update_count updates, with no documents yet (begin_chunk()
  // gives them). The product of (1 - rho_t) over those updates, for the
  // columns added later, is taken with this tau0 and kappa.
  LDA_State(const arma::Mat<double>& lambda_start, int update_count,
            double tau0, double kappa, double eta, double alpha,
            const borvik::thread_team& team);

  // Gives the model the documents of its next fit: num_docs documents (gamma
  // zeroed, num_docs x num_topics), scaled to total_docs, over num_terms
  // terms. Columns beyond the present ones are drawn like the constructor's
  // (column by column) and carried in closed form to the present update
  // (see prior_only_keep). Adds no copy of lambda when no column is added.
  // Throws std::invalid_argument for fewer terms than the model has; on any
  // failure the model's lambda, expectations and counts are as before.
  void begin_chunk(borvik::document_set documents, int num_docs, int num_terms,
                   double total_docs, const borvik::thread_team& team);

  // The product of (1 - rho_t) over the updates t = 1 .. completed_updates:
  // a column that no document used through them, from a start s, is
  // eta + (s - eta) * prior_only_keep, which is what the updates' blends
  // lambda <- (1 - rho_t) lambda + rho_t eta give, up to rounding (the
  // blends round at every update, the closed form once).
  double prior_only_keep;

  // Whether an entry with count 0 can be left out of the documents without
  // changing a bit of a fit with these settings (see lda_state.cpp).
  static bool zero_counts_are_inert(double alpha, double eta, double tau0,
                                    double kappa);

  // num_passes passes over the documents, each in a fresh random order cut
  // into minibatches of batch_size (>= 1) from the end of the order.
  void fit_model(int num_passes, int batch_size, int max_iter, double tau0,
                 double kappa, const borvik::thread_team& team);

  // One pass over the documents in the order shuffled from the uniform
  // value u (as fit_model draws it), cut into minibatches as fit_model cuts
  // them; the first first_batch minibatches are skipped. after_batch(b) is
  // called on R's thread once minibatch b (0-based) is done.
  void fit_pass(double u, int batch_size, int first_batch, int max_iter,
                double tau0, double kappa, const borvik::thread_team& team,
                const std::function<void(int)>& after_batch);

  // The team that runs the blend of lambda, if not the update's own: a
  // team whose check does nothing lets an interrupt come only before the
  // blend or after it, never leaving lambda half blended.
  const borvik::thread_team* blend_team = nullptr;

  // One stochastic update from the documents docs (row ids of gamma), with
  // step size (update_count + tau0)^(-kappa). Assumes num_topics >= 1 and a
  // non-empty docs.
  void update_minibatch(std::vector<int> docs, int max_iter, double tau0,
                        double kappa, const borvik::thread_team& team);

  // After lambda is changed from outside: its row sums and expectations
  // made anew, as the constructors make them.
  void restart_expectations(const borvik::thread_team& team) {
    prepare_expectations(sum_rows(team), team);
  }

  // Hands lambda's memory over without a copy, as the matrix and the store
  // that holds its elements once the model has grown (else an empty
  // store); a fit that is over gives R its lambda this way. The state is
  // fit only to be destroyed afterwards.
  void release_lambda(arma::Mat<double>& matrix, std::vector<double>& store) {
    matrix = std::move(lambda);
    store = std::move(lambda_store);
  }

  bool column_is_current(arma::uword w) const {
    return all_columns_current || column_version[w] == lambda_version;
  }

 private:
  // lambda_version counts the changes of lambda: 1 after construction, one
  // more after every blend. column_version[w] is the version for which
  // column w of exp_e_log_beta was last computed.
  unsigned long long lambda_version;
  std::vector<unsigned long long> column_version;
  bool all_columns_current;         // the last refresh was of the whole matrix
  arma::Row<double> row_sums;       // of lambda, each over w = 0 .. W-1 in order
  arma::Row<double> psi_row_sums;   // digamma of each row sum

  // Per thread.
  std::vector<borvik::document_workspace> workspaces;
  std::vector<arma::Col<double> > column_stats;  // num_topics each

  // Per minibatch, sized at the first update and grown when needed: nothing
  // in the per-document loop allocates.
  arma::Mat<double> batch_gamma;  // num_topics x entries: start draws, then fits
  arma::Mat<double> batch_theta;  // num_topics x entries
  std::vector<double> batch_ratio;        // counts / phi_norm of every entry's terms
  std::vector<std::size_t> ratio_start;   // entry i: [ratio_start[i], ratio_start[i + 1])
  // The minibatch's columns, in the order first met, and for each the
  // (entry, position in batch_ratio) pairs of its terms in minibatch order.
  std::vector<arma::uword> used_columns;
  std::vector<long long> column_slot;     // num_terms: index in used_columns, or -1
  std::vector<std::size_t> slot_start;
  std::vector<unsigned> slot_entry;
  std::vector<std::size_t> slot_ratio;
  std::vector<std::size_t> slot_cursor;
  std::vector<arma::uword> stale_columns;

  void draw_initial_lambda(const borvik::thread_team& team);
  void add_columns(arma::uword first, const borvik::thread_team& team);
  // lambda and exp_e_log_beta with W columns. Once a model has grown, both
  // live in these stores, whose room doubles when it runs out, so that
  // adding columns copies nothing but now and then (amortized O(K) per new
  // column); until then they are the constructor's own matrices.
  void resize_columns(arma::uword W);
  std::vector<double> lambda_store;
  std::vector<double> expectation_store;
  bool lambda_normal;  // every element and row sum a positive normal double
  void prepare_state(const borvik::thread_team& team);
  bool sum_rows(const borvik::thread_team& team);
  void prepare_expectations(bool lambda_is_normal,
                            const borvik::thread_team& team);
  void refresh_all_expectations(const borvik::thread_team& team);
  void reserve_threads(const borvik::thread_team& team);
  void draw_gamma_rows(const std::vector<int>& docs, const borvik::thread_team& team,
                       borvik::start_value_source& source);
  void draw_start_vectors(std::size_t entries, const borvik::thread_team& team,
                          borvik::start_value_source& source);
  void row_expectations(const std::vector<int>& docs,
                        const borvik::thread_team& team);
  void row_expectation(const std::vector<int>& docs, std::size_t i);
  void keep_fits(const std::vector<int>& docs, std::size_t entries,
                 const borvik::thread_team& team);
  void refresh_column(arma::uword w, arma::uword K, const double* psi_sums);
  void index_columns(const std::vector<int>& docs, std::size_t entries);
  template <typename Side>
  void refresh_columns(const borvik::thread_team& team, Side&& side);
  template <typename Side>
  void refresh_columns_of(const std::vector<int>& docs, std::size_t entries,
                          const borvik::thread_team& team, Side&& side);
  void fit_documents(const std::vector<int>& docs, std::size_t entries,
                     int max_iter, const borvik::thread_team& team);
  bool blend_lambda(double rho, std::size_t batch_entries,
                    const borvik::thread_team& team);
  void learn_alpha_step(std::size_t entries, double rho,
                        const borvik::thread_team& team);
  void learn_eta_step(double rho, const borvik::thread_team& team);
  std::vector<double> column_log_sums;  // num_terms, for learn_eta_step()
  void raise_index_error(int d) const;
};

#endif
