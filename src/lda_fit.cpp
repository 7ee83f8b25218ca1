#include "arma_setup.h"

#include "lda_fit.h"

namespace borvik {

LDA_State fit_lda(const triplets& corpus, const fit_settings& s,
                  const thread_team& team) {
  corpus_intake intake = read_corpus(
      corpus, s.num_topics, s.batch_size,
      LDA_State::zero_counts_are_inert(s.alpha, s.eta, s.tau0, s.kappa), team);
  LDA_State state(intake.num_docs, intake.num_terms, s.num_topics,
                  std::move(intake.documents), s.eta, s.alpha, team);
  state.fit_model(s.num_passes, s.batch_size, s.max_iter, s.tau0, s.kappa,
                  team);
  return state;
}

}  // namespace borvik
