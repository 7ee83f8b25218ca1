# The R versions of predict()'s and perplexity()'s numerics, kept as oracles
# for the native ones (R's digamma and sparse algebra, documents in blocks).
# Names end in _r so that they do not mask the package's functions.

# Topics and documents that exercise the fixed point: loosely separated
# random topics (many iterations, documents stopping at different ones),
# documents of one word, a document without words, and large counts.
inference_case <- function(K, W, D, alpha, lambda_shape, seed) {
  set.seed(seed)
  lambda <- matrix(rgamma(K * W, shape = lambda_shape) + 0.01, K, W,
                   dimnames = list(paste0("topic", seq_len(K)), paste0("w", seq_len(W))))
  counts <- matrix(rpois(D * W, 0.4), D, W, dimnames = list(paste0("d", seq_len(D)), colnames(lambda)))
  counts[1, ] <- 0
  counts[2, ] <- 0
  counts[2, 3] <- 1
  counts[3, 1] <- 5000
  list(lambda = lambda, counts = count_matrix(counts), alpha = alpha)
}

# E[log beta] under Dirichlet(parameters[k, ]) for each row k.
dirichlet_expectation_r <- function(parameters) {
  digamma(parameters) - digamma(rowSums(parameters))
}

# The fixed point of every document's topic vector under fixed topics. Each
# document iterates until its own mean absolute change is at most `tol`, as
# in the fit; converged documents drop out of the work. Documents are taken
# in blocks so that the per-word work matrices (words x topics) stay below
# `max_cells` numbers.
infer_gamma_r <- function(counts, lambda, alpha, max_iter, tol = 0.001,
                        max_cells = 2^22) {
  k <- nrow(lambda)
  beta_t <- t(exp(dirichlet_expectation_r(lambda)))  # terms x topics
  gamma <- matrix(1, nrow(counts), k,
                  dimnames = list(rownames(counts), rownames(lambda)))
  by_document <- Matrix::t(counts)  # columns are documents
  words_per_doc <- diff(by_document@p)
  block <- cumsum(words_per_doc) %/% max(1, floor(max_cells / k))
  for (docs in split(seq_len(nrow(counts)), block)) {
    gamma[docs, ] <- fixed_point_block_r(
      Matrix::t(by_document[, docs, drop = FALSE]), beta_t, alpha, max_iter,
      tol
    )
  }
  gamma
}

fixed_point_block_r <- function(counts, beta_t, alpha, max_iter, tol) {
  gamma <- matrix(1, nrow(counts), ncol(beta_t))
  theta <- exp(dirichlet_expectation_r(gamma))
  # `rows`: the documents still held in `counts`; `live`: those of them not
  # yet converged. Converged documents are dropped from `counts` in batches,
  # since subsetting costs about as much as an iteration.
  rows <- seq_len(nrow(counts))
  live <- rep.int(TRUE, length(rows))
  # One row per non-zero count, in the order of counts@x: its document (a
  # row of `counts`) and its term's column of exp(E[log beta]).
  word_doc <- counts@i + 1L
  word_beta <- beta_t[rep.int(seq_len(ncol(counts)), diff(counts@p)), ,
                      drop = FALSE]
  for (iteration in seq_len(max_iter)) {
    theta_rows <- theta[rows, , drop = FALSE]
    phi_norm <- rowSums(theta_rows[word_doc, , drop = FALSE] * word_beta) +
      1e-100
    weights <- counts
    weights@x <- counts@x / phi_norm
    updated <- (alpha_rows_r(alpha, nrow(theta_rows), ncol(theta_rows)) +
                theta_rows * as.matrix(weights %*% beta_t))[live, , drop = FALSE]
    changing <- rows[live]
    change <- rowMeans(abs(updated - gamma[changing, , drop = FALSE]))
    gamma[changing, ] <- updated
    theta[changing, ] <- exp(dirichlet_expectation_r(updated))
    # A NaN change never counts as converged, as in the fit.
    live[live] <- is.nan(change) | change > tol
    if (!any(live)) break
    if (sum(live) <= 0.8 * length(rows)) {
      # Dropping rows of a column-compressed matrix keeps the order of the
      # remaining entries, so the per-word rows stay aligned with counts@x.
      word_beta <- word_beta[live[word_doc], , drop = FALSE]
      counts <- counts[live, , drop = FALSE]
      word_doc <- counts@i + 1L
      rows <- rows[live]
      live <- rep.int(TRUE, length(rows))
    }
  }
  gamma
}

# alpha (one value, or one per topic) as an n x k matrix of rows.
alpha_rows_r <- function(alpha, n, k) {
  if (length(alpha) == 1L) alpha else matrix(alpha, n, k, byrow = TRUE)
}

evidence_bound_r <- function(counts, gamma, lambda, alpha) {
  k <- ncol(gamma)
  e_log_theta <- dirichlet_expectation_r(gamma)
  e_log_beta_t <- t(dirichlet_expectation_r(lambda))
  words <- sum_over_words_r(counts, k, function(doc, term, n) {
    sum(n * log_sum_exp_rows_r(e_log_theta[doc, , drop = FALSE] +
                               e_log_beta_t[term, , drop = FALSE]))
  })
  normaliser <- if (length(alpha) == 1L) {
    lgamma(k * alpha) - k * lgamma(alpha)
  } else {
    lgamma(sum(alpha)) - sum(lgamma(alpha))
  }
  theta_terms <- sum((alpha_rows_r(alpha, nrow(gamma), k) - gamma) * e_log_theta) +
    sum(lgamma(gamma)) - sum(lgamma(rowSums(gamma))) + nrow(gamma) * normaliser
  words + theta_terms
}

plugin_log_likelihood_r <- function(counts, gamma, topic_word) {
  theta <- gamma / rowSums(gamma)
  phi_t <- t(topic_word)
  sum_over_words_r(counts, ncol(gamma), function(doc, term, n) {
    sum(n * log(rowSums(theta[doc, , drop = FALSE] *
                          phi_t[term, , drop = FALSE])))
  })
}

# Sum of per_words(doc, term, n) over the non-zero counts (1-based indices),
# in chunks whose words x topics work matrices stay below `max_cells`.
sum_over_words_r <- function(counts, k, per_words, max_cells = 2^22) {
  doc <- counts@i + 1L
  term <- rep.int(seq_len(ncol(counts)), diff(counts@p))
  chunk <- (seq_along(doc) - 1L) %/% max(1, floor(max_cells / k))
  total <- 0
  for (cells in split(seq_along(doc), chunk)) {
    total <- total + per_words(doc[cells], term[cells], counts@x[cells])
  }
  total
}

log_sum_exp_rows_r <- function(values) {
  largest <- do.call(pmax, unname(as.data.frame(values)))
  largest + log(rowSums(exp(values - largest)))
}

# The log likelihood estimate of a method, as perplexity() computed it.
log_likelihood_r <- function(counts, lambda, alpha, max_iter, method) {
  gamma <- infer_gamma_r(counts, lambda, alpha, max_iter)
  switch(method,
         bound = evidence_bound_r(counts, gamma, lambda, alpha),
         plugin = plugin_log_likelihood_r(counts, gamma, lambda / rowSums(lambda)))
}

# Document completion in plain R, document by document: after
# set.seed(seed), each document's words (its terms in column order, each
# term's words together) get one runif() number each, and the
# floor(N_d / 2) words with the smallest numbers are scored. Returns the
# two halves as dense matrices.
completion_split_r <- function(counts, seed) {
  counts <- as.matrix(counts)
  scored <- counts * 0
  set.seed(seed)
  for (d in seq_len(nrow(counts))) {
    terms <- which(counts[d, ] > 0)
    words <- rep(terms, counts[d, terms])
    u <- runif(length(words))
    chosen <- words[order(u)[seq_len(floor(length(words) / 2))]]
    scored[d, ] <- tabulate(chosen, ncol(counts))
  }
  list(inferred = counts - scored, scored = scored)
}

# Completion perplexity from the split: topics inferred from one half, the
# other half scored with the point estimates.
completion_perplexity_r <- function(counts, lambda, alpha, max_iter, seed) {
  halves <- completion_split_r(counts, seed)
  gamma <- infer_gamma_r(count_matrix(halves$inferred), lambda, alpha, max_iter)
  scored <- count_matrix(halves$scored)
  log_likelihood <- plugin_log_likelihood_r(scored, gamma, lambda / rowSums(lambda))
  exp(-log_likelihood / sum(scored))
}
