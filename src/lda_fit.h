// The registered routine's whole fit from (document, term, count) triplets:
// the intake, the model state and the training schedule, in that order; and
// the settings every fit shares. The package's own fits (lda_fit_call.cpp)
// run the same state and schedule on the same per-document layout, so that
// they can only differ from the routine in the team that runs the loops.
#ifndef BORVIK_TANE_LDA_FIT_H
#define BORVIK_TANE_LDA_FIT_H

#include "documents.h"
#include "lda_state.h"
#include "thread_team.h"

namespace borvik {

struct fit_settings {
  int num_topics, num_passes, batch_size, max_iter;
  double tau0, kappa, eta, alpha;
};

// The fitted state. Throws what the intake, the state and the fit throw
// (documents.h, lda_state.h).
LDA_State fit_lda(const triplets& corpus, const fit_settings& settings,
                  const thread_team& team);

// Keep zero counts in the documents even where leaving them out changes no
// bit (false by default), so that a test can show that it changes none.
// Only between calls, on R's thread.
void keep_zero_counts(bool keep);
bool zero_counts_kept();

}  // namespace borvik

#endif
