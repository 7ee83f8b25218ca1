/*
 * Fits a model in one go: the process-wide flag and the settings decide whether zero counts are
 * dropped at intake, then the documents move into a state that is trained and returned.
 */
#include "arma_setup.h"

#include "lda_fit.h"

#include <atomic>

namespace borvik {
namespace {
std::atomic<bool> keep_zeros(false);
}  // namespace

void keep_zero_counts(bool keep) { keep_zeros.store(keep); }
bool zero_counts_kept() { return keep_zeros.load(); }

LDA_State fit_lda(const triplets& corpus, const fit_settings& s,
                  const thread_team& team) {
  const bool drop_zero_counts =
      !zero_counts_kept() &&
      LDA_State::zero_counts_are_inert(s.alpha, s.eta, s.tau0, s.kappa);
  corpus_intake intake = read_corpus(corpus, s.num_topics, s.batch_size,
                                     drop_zero_counts, team);
  // The move takes only intake.documents, so the two sizes read beside it hold in whichever order
  // the arguments are evaluated.
  LDA_State state(intake.num_docs, intake.num_terms, s.num_topics,
                  std::move(intake.documents), s.eta, s.alpha, team);
  state.fit_model(s.num_passes, s.batch_size, s.max_iter, s.tau0, s.kappa,
                  team);
  return state;
}

}  // namespace borvik
