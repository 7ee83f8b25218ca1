// Collapsed variational Bayes with zero-order updates (CVB0; Asuncion,
// Welling, Smyth and Teh 2009) over a model's documents: the fit behind
// lda_online(method = "cvb0").
//
// Every nonzero (document d, term w, count c) entry keeps one topic
// distribution g, shared by its c tokens, set in a sweep by
//   g_k  proportional to  (N_wk - g_k + eta_kw) (N_dk - g_k + alpha_k) /
//                         (N_k - g_k + sum_w eta_kw)
// from the expected counts N (sums of c * g), one token's own share left
// out. How new the counts an entry sees are is the sweep order's:
// - synchronous (blocks = 0): every count is the sweep before's, and all
//   counts are summed anew after the sweep;
// - in order (blocks = B >= 1): a document's own counts N_dk move after each
//   of its entries, in entry order (N_dk += c * (g_new - g_old)), so its
//   later entries see them; the documents are split into B fixed runs
//   (block b: documents [b D / B, (b + 1) D / B)), and the term and topic
//   counts move after each run, by each term's new sum over the run's
//   entries less its sum of the sweep before; after the last run they are
//   summed anew from those per-run sums, so rounding does not build up
//   over the sweeps. Each document's counts are summed anew after its
//   entries, for the same reason. B is the caller's and never the thread
//   count, so the results do not depend on the threads.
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
//   the counts of the sweep (or run) before and its own document's; each
//   document's counts are summed by the thread that owns it in entry order,
//   each term's over its entries in document order (an index built once),
//   the topic totals over the terms in term order.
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
//   prior too small), after lambda is set; std::invalid_argument for blocks
//   below 0. Nothing is allocated per entry or per sweep: the distributions
//   (entries x topics doubles), the counts, a K-double scratch per thread
//   and, for B >= 2, the per-run term sums (B x topics x terms doubles) are
//   sized once.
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
                   int blocks, const thread_team& team,
                   const std::function<void(int)>& after_sweep);

}  // namespace borvik

#endif
