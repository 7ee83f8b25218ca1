# The package's native entry points, each called from R in one place only.
# Everything else (the R interface, the tools, the benchmark runner, the
# tests and the scripts they run in child processes) goes through these
# functions, so that an entry point's argument list is written down once.

# The registered routine: (document, term, count) triplets with 0-based dense
# ids and the eight settings in their fixed order (eleven arguments in all);
# returns list(Lambda, Gamma). Arguments are passed as given: the routine
# converts them itself.
lda_online_routine <- function(doc_ids, term_ids, counts, num_topics,
                               num_passes, batch_size, max_iter, tau0, kappa,
                               eta, alpha) {
  .Call(`_borvik_tane_lda_online_cpp`, doc_ids, term_ids, counts, num_topics,
        num_passes, batch_size, max_iter, tau0, kappa, eta, alpha)
}

# Every fit of the package: lda_online(), lda_update(), streams and
# checkpoints. The documents in compressed rows (fit_rows(): document d's
# entries are doc_start[d] + 1 .. doc_start[d + 1] of the 0-based term_ids
# and counts) over num_terms terms; settings, a named list (num_topics,
# passes, batch_size, max_iter, tau0, kappa, eta, alpha, threads,
# total_docs, seed, first_batch, callback_every, gamma, and optionally
# method: NULL or "vb", or "cvb0" for the collapsed sweeps of a new model
# (src/collapsed_fit.h) with optionally sweep_blocks (NULL or a whole number
# of at least 0, the sweeps' order: collapsed_sweep_blocks), and priors: NULL or list(alpha = k doubles, eta = NULL or a k x terms matrix,
# learn_alpha, learn_eta, start = NULL or a k x terms matrix added to a new
# model's lambda, and for "cvb0" optionally learn_after and learn_every,
# when the learned priors step), which adds the priors at the end, alpha and eta, to the
# result); state, NULL for an
# empty model (drawn as the registered routine draws it, whose Lambda,
# Gamma and .Random.seed it then gives bit for bit at any thread count),
# list(lambda, updates) to go on from an R fit, or the `model` of an earlier
# call, taken over in place (lambda stays native between chunks); callback,
# NULL or function(pass, seed, batch, updates, lambda, gamma, interrupted)
# called after every minibatch (lambda and gamma every callback_every
# minibatches, and once more on an interrupt when callback_every > 0). Returns list(Gamma, updates,
# seed, model). See src/lda_fit_call.cpp.
lda_fit <- function(doc_start, term_ids, counts, num_terms, settings, state,
                    callback) {
  .Call(`_borvik_tane_lda_fit`, doc_start, term_ids, counts, num_terms,
        settings, state, callback)
}

# list(Lambda, updates) of a model lda_fit() returned: a copy of its lambda,
# or with release = TRUE (the fit is over) the model's own lambda, handed to
# R without a copy, and the rest of the model freed. dimnames (NULL or a
# list of two) are set on Lambda natively: R code setting them on the
# matrix the engine holds would wrap it, and native code writing through
# the wrapper would copy it whole.
lda_model_lambda <- function(model, release = FALSE, dimnames = NULL) {
  .Call(`_borvik_tane_lda_model_lambda`, model, release, dimnames)
}

# Topic vectors of documents under a fit's lambda, from a start of ones, and
# optionally a score. The documents are in compressed form: document d's
# entries are doc_start[d] + 1 .. doc_start[d + 1] of term_ids (0-based) and
# counts. score is "none", "bound" or "plugin". Returns list(Gamma =
# documents x topics, log_likelihood = the score's sum, or NA).
lda_infer <- function(doc_start, term_ids, counts, lambda, alpha, max_iter,
                      score, threads) {
  .Call(`_borvik_tane_lda_infer`, doc_start, term_ids, counts, lambda, alpha,
        max_iter, score, threads)
}

# What the native engine was built with and uses: list(openmp, cores,
# kernels, avx2, keep_zero_counts). Two switches for tests, each TRUE, FALSE
# or NA (leave as it is): generic_kernels forces the generic build of the
# fit's loops (FALSE lets the CPU choose); keep_zero_counts keeps zero counts
# in a fit's documents where leaving them out changes no bit.
native_engine <- function(generic_kernels = NA, keep_zero_counts = NA) {
  .Call(`_borvik_tane_native_engine`, generic_kernels, keep_zero_counts)
}

# The engine's digamma over a double vector (Boost's digamma, bit for bit,
# and Boost's errors). path: "engine" (as the fit evaluates it), "boost"
# (Boost alone) or "fast" (the fast results alone, NaN where the engine asks
# Boost). For tests and tools.
digamma_engine <- function(x, path = "engine") {
  .Call(`_borvik_tane_digamma_engine`, x, path)
}

# n start values as the package's fits draw them on a team of `threads`
# (Gamma(100, 0.01), in bulk with R's generator replicated where it allows,
# else from R), R's generator advanced as rgamma(n, 100, 100) would; with
# shared = TRUE, the work shared over the team whatever n and the team's
# size, as a fit shares many values over many threads. For tests and tools.
start_draws <- function(n, threads = 1, shared = FALSE) {
  .Call(`_borvik_tane_start_draws`, if (shared) "draw_shared" else "draw",
        as.double(c(n, threads)))
}

# What the tests see of the start values' replica (src/start_draws_call.cpp):
# action "status", "fixtures", "seeded" (arg: a seed) or "spoil".
start_draws_replica <- function(action, arg = NULL) {
  .Call(`_borvik_tane_start_draws`, action, arg)
}

# The coherence counts: a dgCMatrix's pattern (its p and i slots and number
# of rows, documents x terms, no stored zeros) and an n x k integer matrix of
# 0-based top-term columns; returns list(doc_freq, npmi, umass). Arguments
# must already be integer: the routine converts nothing.
topic_coherence_routine <- function(col_ptr, row_idx, num_docs, top_terms) {
  .Call(`_borvik_tane_topic_coherence_cpp`, col_ptr, row_idx, num_docs,
        top_terms)
}

# The split of documents for completion: documents in compressed form
# (doc_start, then each entry's whole count), drawn a block of at least
# block_words words at a time from R's generator as it stands. Returns the
# number of scored words of each entry.
completion_split_routine <- function(doc_start, counts, block_words, threads) {
  .Call(`_borvik_tane_completion_split`, doc_start, counts, block_words,
        threads)
}

# Document completion: the documents' halves to infer from (doc_start,
# term_ids, counts, in lda_infer()'s compressed form) and the same
# documents' halves to score (scored_start, scored_term_ids, scored_counts).
# Returns list(Gamma = documents x topics inferred from the first halves,
# log_likelihood = the plug-in log likelihood of the scored halves).
lda_complete <- function(doc_start, term_ids, counts, scored_start,
                         scored_term_ids, scored_counts, lambda, alpha,
                         max_iter, threads) {
  .Call(`_borvik_tane_lda_complete`, doc_start, term_ids, counts,
        scored_start, scored_term_ids, scored_counts, lambda, alpha, max_iter,
        threads)
}

# Distances between topics: p and q terms x topics probability matrices
# over the same terms (double), the measure ("hellinger", "jensen_shannon"
# or "cosine") and the number of threads. Returns the topics of p x topics
# of q matrix of distances.
topic_distances_routine <- function(p, q, measure, threads) {
  .Call(`_borvik_tane_topic_distances`, p, q, measure, threads)
}

# The topic-word terms of the variational bound under a symmetric prior
# eta, one per topic of lambda (topics x terms), the bits of
# topic_word_bound()'s expression in R; NULL (R computes them) unless every
# element of lambda is a positive finite double and eta finite.
topic_word_terms <- function(lambda, eta) {
  .Call(`_borvik_tane_topic_word_terms`, lambda, eta)
}
