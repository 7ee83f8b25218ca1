# Fixtures and plain-R counterparts for the tests of the user interface.

# Five documents over six terms, given as a base matrix with names. Document
# "d4" has no words and term "t6" occurs nowhere, so both have to be kept
# without any count reaching the fit.
small_counts <- function() {
  m <- matrix(c(2, 0, 1, 0, 3, 0,
                0, 4, 0, 1, 0, 0,
                1, 1, 0, 0, 2, 0,
                0, 0, 0, 0, 0, 0,
                0, 2, 5, 1, 0, 0), nrow = 5, byrow = TRUE)
  dimnames(m) <- list(paste0("d", 1:5), paste0("t", 1:6))
  m
}

# A corpus whose documents each use the terms of one planted topic only:
# topic j owns the terms "j_1" ... "j_<terms_per_topic>".
planted_corpus <- function(topics = 2, docs_per_topic = 10,
                           terms_per_topic = 8, words_per_doc = 60) {
  term_names <- paste(rep(letters[seq_len(topics)], each = terms_per_topic),
                      seq_len(terms_per_topic), sep = "_")
  counts <- matrix(0, topics * docs_per_topic, length(term_names),
                   dimnames = list(paste0("doc", seq_len(topics * docs_per_topic)),
                                   term_names))
  owner <- rep(seq_len(topics), each = docs_per_topic)
  for (d in seq_len(nrow(counts))) {
    own <- (owner[d] - 1) * terms_per_topic + seq_len(terms_per_topic)
    counts[d, own] <- tabulate(sample(seq_len(terms_per_topic), words_per_doc,
                                      replace = TRUE), terms_per_topic)
  }
  list(counts = counts, owner = owner)
}

# A matrix as a long (doc, term, count) table of its non-zero cells.
as_long_table <- function(m) {
  cells <- which(m != 0, arr.ind = TRUE)
  data.frame(doc = rownames(m)[cells[, 1]], term = colnames(m)[cells[, 2]],
             count = m[cells], stringsAsFactors = FALSE)
}

# The per-document fixed point written one document at a time, from a start
# of ones: the loop that predict() runs for all documents together.
plain_gamma <- function(counts, lambda, alpha, max_iter) {
  e_log <- function(x) digamma(x) - digamma(sum(x))
  exp_beta <- exp(t(apply(lambda, 1, e_log)))
  k <- nrow(lambda)
  t(apply(counts, 1, function(row) {
    ids <- which(row != 0)
    cts <- row[ids]
    beta_d <- exp_beta[, ids, drop = FALSE]
    g <- rep(1, k)
    th <- exp(e_log(g))
    phi <- drop(th %*% beta_d) + 1e-100
    for (it in seq_len(max_iter)) {
      previous <- g
      g <- alpha + th * drop(beta_d %*% (cts / phi))
      th <- exp(e_log(g))
      phi <- drop(th %*% beta_d) + 1e-100
      if (mean(abs(g - previous)) <= 0.001) break
    }
    g
  }))
}

# The evidence lower bound of documents in its textbook form, with explicit
# word-topic responsibilities phi (Blei, Ng and Jordan 2003, eq. 15, with the
# topic-word expectations taken under Dirichlet(lambda)).
plain_bound <- function(counts, gamma, lambda, alpha) {
  e_log <- function(x) digamma(x) - digamma(sum(x))
  e_log_beta <- t(apply(lambda, 1, e_log))
  k <- nrow(lambda)
  total <- 0
  for (d in seq_len(nrow(counts))) {
    g <- gamma[d, ]
    e_log_theta <- e_log(g)
    for (w in which(counts[d, ] != 0)) {
      score <- e_log_theta + e_log_beta[, w]
      phi <- exp(score - max(score))
      phi <- phi / sum(phi)
      total <- total + counts[d, w] * sum(phi * (score - log(phi)))
    }
    log_p_theta <- lgamma(k * alpha) - k * lgamma(alpha) +
      (alpha - 1) * sum(e_log_theta)
    log_q_theta <- lgamma(sum(g)) - sum(lgamma(g)) + sum((g - 1) * e_log_theta)
    total <- total + log_p_theta - log_q_theta
  }
  total
}

# A fit built by hand around given topic-word parameters.
fit_from_lambda <- function(lambda, counts, alpha = 0.5) {
  k <- nrow(lambda)
  settings <- list(k = k, passes = 1L, batch_size = 1L, max_iter = 100L,
                   tau0 = 10, kappa = 0.7, eta = 0.1, alpha = alpha)
  fit_of_parts(lambda, matrix(1, nrow(counts), k), counts, settings)
}

# A fit object built through the package's constructor around given
# topic-word parameters, topic vectors and counts, as a fit of one pass of
# `settings` over the counts would hold them.
fit_of_parts <- function(lambda, gamma, counts, settings,
                         call = quote(lda_online())) {
  counts <- borvik.tane:::count_matrix(counts)
  topics <- paste0("topic", seq_len(nrow(lambda)))
  dimnames(lambda) <- list(topics, colnames(counts))
  dimnames(gamma) <- list(rownames(counts), topics)
  updates <- settings$passes * as.integer(ceiling(nrow(counts) / settings$batch_size))
  history <- data.frame(call = "lda_online", documents = as.double(nrow(counts)),
                        words = sum(counts@x), passes = settings$passes,
                        updates = updates, total_docs = as.double(nrow(counts)),
                        terms = ncol(counts), stringsAsFactors = FALSE)
  borvik.tane:::new_lda_online(lambda, gamma, settings, Matrix::rowSums(counts),
                               Matrix::colSums(counts), updates, history, call)
}

# An input error naming the argument, raised before any random draw.
expect_refused_fit <- function(args, pattern) {
  set.seed(1)
  seed <- .Random.seed
  expect_error(do.call(lda_online, args), pattern,
               class = "borvik_tane_input_error", info = pattern)
  expect_identical(.Random.seed, seed, info = pattern)
}
