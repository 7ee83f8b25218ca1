// Collapsed variational Bayes with zero-order updates (CVB0; Asuncion,
// Welling, Smyth and Teh 2009) over a model's documents: the fit behind
// lda_online(method = "cvb0").
//
// Every nonzero (document d, term w, count c) entry keeps one topic
// distribution g, shared by its c tokens. A sweep is synchronous: every
// entry's distribution is set, from the expected counts of the sweep
// before (N_wk, N_dk and N_k, sums of c * g), by
//   g_k  proportional to  (N_wk - g_k + eta_kw) (N_dk - g_k + alpha_k) /
//                         (N_k - g_k + sum_w eta_kw),
// one token's own share left out, and the counts are then summed anew.
//
// Promises:
// - The start: each entry's first distribution is its term's column of the
//   state's lambda (as drawn, with any start the priors added), each topic's
//   element divided by that topic's row sum of lambda, normalised. No draws
//   are made here: the random numbers are lambda's, made before.
// - The result: lambda = N_wk + eta (topics x terms, the scalar eta or the
//   state's eta matrix) and gamma = N_dk + alpha_k (documents x topics), the
//   expectations of lambda made anew, and one update counted per sweep.
// - Same bits at any thread count: an entry's distribution depends only on
//   the counts of the sweep before; each document's counts are summed by
//   the thread that owns it in entry order, each term's over its entries in
//   document order (an index built once), the topic totals over the terms
//   in term order.
// - Learned priors (state.learn_alpha, state.learn_eta: an asymmetric alpha,
//   a symmetric scalar eta): after sweep `learning.after` and every
//   `learning.every` sweeps after it, one step of Minka's fixed point for
//   each, from the expected counts of that sweep (Asuncion et al. 2009 learn
//   CVB0's priors this way); the next sweep uses the new values, and the
//   values at the end are left in state.alpha_topics and state.eta. Each
//   step's sums run in document or term order, so the learned values too
//   are the same bits at any thread count. A step that would leave a value
//   that is not a positive normal double is not taken for that value.
// - Interrupts: the team's check runs between work shares of every sweep;
//   after_sweep(s) runs on R's thread after sweep s (0-based). An
//   interrupt or error in the sweeps leaves lambda and gamma as they were.
// - Errors: std::invalid_argument for a document holding a term id outside
//   the model's terms, before any work; std::range_error, after the sweeps,
//   when counts so large that the updates overflow left non-finite expected
//   counts; digamma's errors from the expectations of the new lambda (a
//   prior too small), after lambda is set. Nothing is allocated per entry or
//   per sweep: the distributions (entries x topics doubles) and the counts
//   are sized once.
#ifndef BORVIK_TANE_COLLAPSED_FIT_H
#define BORVIK_TANE_COLLAPSED_FIT_H

#include <functional>

#include "lda_state.h"
#include "thread_team.h"

namespace borvik {

// When the priors learned take their steps (sweeps counted from 1; both
// at least 1).
struct prior_learning {
  int after = 1;
  int every = 1;
};

void fit_collapsed(LDA_State& state, int sweeps, const prior_learning& learning,
                   const thread_team& team,
                   const std::function<void(int)>& after_sweep);

}  // namespace borvik

#endif
