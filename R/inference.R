# Topic vectors of documents under fitted topics, and held-out scores. This
# runs in R: the per-document fixed point is the fit's own, done for many
# documents at once with sparse algebra.

#' Topic proportions of new documents
#'
#' Infers each document's topic proportions under the fitted topics, with the
#' fixed-point iteration that the fit runs for every document of a minibatch:
#' with \eqn{\beta} the fitted `exp(E[log topic-word])` and \eqn{\theta} the
#' `exp(E[log theta])` of the current topic vector, repeat
#' `gamma = alpha + theta * ((counts / (theta %*% beta)) %*% t(beta))` until
#' the mean absolute change of `gamma` is at most 0.001, or `max_iter` times.
#' The fit starts each document from random draws; here every document starts
#' from a vector of ones (the mean of those draws), so `predict()` is
#' deterministic.
#'
#' `newdata`'s terms are matched to the fit's by name; terms the fit does not
#' know are ignored, and the fit's terms missing from `newdata` count as
#' zero. A matrix without column names is taken to be in the fit's term
#' order, and must then have exactly as many columns as the fit has terms. A
#' document with no known words gets equal proportions.
#'
#' @param object A fit from [lda_online()].
#' @param newdata Document-term counts, in any form that [lda_online()]
#'   takes. If omitted, the fit's own `doc_topic` is returned.
#' @param max_iter Largest number of fixed-point iterations per document;
#'   by default the fit's.
#' @param ... Not used: any argument here is an error (a misspelt `newdata`
#'   would otherwise return the training documents' proportions).
#' @return A documents x topics matrix of topic proportions (rows sum to 1),
#'   with the document names of `newdata` and the topic labels of the fit.
#' @seealso [perplexity()] for scoring held-out documents.
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:100, ], k = 5, passes = 1)
#' round(predict(fit, brown_dtm[101:105, ]), 2)
#' @export
predict.lda_online <- function(object, newdata, max_iter = object$settings$max_iter,
                               ...) {
  check_unused_args(..., method = "predict() on a fit",
                    formals = c("newdata", "max_iter"))
  if (missing(newdata)) {
    return(object$doc_topic)
  }
  max_iter <- whole_number_arg(max_iter, "max_iter")
  counts <- counts_on_fit_terms(newdata, object, "newdata")
  gamma <- infer_gamma(counts, object$lambda, object$settings$alpha, max_iter)
  gamma / rowSums(gamma)
}

#' Perplexity of documents under a fit
#'
#' Held-out perplexity per word, `exp(-L / N)`, where `N` is the number of
#' words of `newdata` and `L` an estimate of their log likelihood (by default
#' a lower bound on it): the lower the perplexity, the better the topics
#' predict the words. Fitting
#' several `k` on training documents and comparing the perplexity of held-out
#' documents is a common way to choose the number of topics.
#'
#' Each document's topic vector \eqn{\gamma_d} is first inferred as in
#' [predict.lda_online()]. With `method = "bound"` (the default) the bound is
#' the variational evidence lower bound of the documents given the fitted
#' topics (Hoffman, Blei and Bach, 2010):
#' \deqn{\sum_d \sum_w n_{dw} \log \sum_k \exp(E[\log\theta_{dk}] +
#'   E[\log\beta_{kw}]) + E[\log p(\theta_d \mid \alpha)] -
#'   E[\log q(\theta_d \mid \gamma_d)],}{sum_d sum_w n_dw log sum_k
#'   exp(E[log theta_dk] + E[log beta_kw]) + E[log p(theta_d | alpha)] -
#'   E[log q(theta_d | gamma_d)],}
#' with expectations under the variational Dirichlet distributions of
#' `gamma` and of the fit's `lambda`. These are the document terms of
#' scikit-learn's `perplexity()`, which adds the topic-word terms of the
#' bound as well (they do not depend on `newdata`). With `method = "plugin"` it is the log
#' likelihood with the point estimates `theta = gamma_d / sum(gamma_d)` and
#' the fit's `topic_word`, \eqn{\sum_d \sum_w n_{dw} \log \sum_k
#' \theta_{dk}\phi_{kw}}{sum_d sum_w n_dw log sum_k theta_dk phi_kw} (as
#' text2vec reports it).
#'
#' Words of terms that the fit does not know are left out, of the bound and
#' of `N` alike. The documents' own words are used both to infer their topic
#' vectors and to score them.
#'
#' @param object A fit from [lda_online()].
#' @param newdata Document-term counts, in any form that [lda_online()]
#'   takes; matched to the fit's terms by name as in [predict.lda_online()].
#' @param method `"bound"` or `"plugin"`: the estimate of the log likelihood
#'   (see Details).
#' @param max_iter Largest number of fixed-point iterations per document;
#'   by default the fit's.
#' @param ... Passed to methods; the method for a fit takes nothing here and
#'   refuses any argument (most likely a misspelt one).
#' @return A single number, the perplexity per word.
#' @examples
#' train <- brown_dtm[1:150, ]
#' held_out <- brown_dtm[151:200, ]
#' set.seed(1)
#' sapply(c(2, 5), function(k)
#'   perplexity(lda_online(train, k = k, passes = 1), held_out))
#' @export
perplexity <- function(object, ...) {
  UseMethod("perplexity")
}

#' @rdname perplexity
#' @export
perplexity.lda_online <- function(object, newdata, method = c("bound", "plugin"),
                                  max_iter = object$settings$max_iter, ...) {
  check_unused_args(..., method = "perplexity() on a fit",
                    formals = c("newdata", "method", "max_iter"))
  if (missing(newdata)) {
    input_error("`newdata` is missing: perplexity() scores the documents it is given (held-out documents, or the training ones).")
  }
  method <- choice_arg(method, c("bound", "plugin"), "method")
  max_iter <- whole_number_arg(max_iter, "max_iter")
  counts <- counts_on_fit_terms(newdata, object, "newdata")
  words <- sum(counts@x)
  if (words == 0) {
    input_error("`newdata` holds no words of the fit's terms.")
  }
  alpha <- object$settings$alpha
  gamma <- infer_gamma(counts, object$lambda, alpha, max_iter)
  log_likelihood <- switch(
    method,
    bound = evidence_bound(counts, gamma, object$lambda, alpha),
    plugin = plugin_log_likelihood(counts, gamma, object$topic_word)
  )
  exp(-log_likelihood / words)
}

# newdata as a dgCMatrix whose columns are the fit's terms, in the fit's order.
counts_on_fit_terms <- function(newdata, object, arg) {
  counts <- count_matrix(newdata, arg, generate_names = FALSE)
  fit_terms <- colnames(object$lambda)
  if (is.null(colnames(counts))) {
    if (ncol(counts) != length(fit_terms)) {
      input_error(
        "`%s` has no term (column) names, so its columns are taken in the fit's term order; it has %d columns but the fit has %d terms.",
        arg, ncol(counts), length(fit_terms)
      )
    }
    colnames(counts) <- fit_terms
    return(counts)
  }
  position <- match(colnames(counts), fit_terms)
  known <- !is.na(position)
  if (!any(known) && length(counts@x) > 0L) {
    input_error("`%s` shares no term names with the fit.", arg)
  }
  triplets <- methods::as(counts[, known, drop = FALSE], "TsparseMatrix")
  Matrix::sparseMatrix(
    i = triplets@i, j = position[known][triplets@j + 1L] - 1L, x = triplets@x,
    dims = c(nrow(counts), length(fit_terms)),
    dimnames = list(rownames(counts), fit_terms),
    index1 = FALSE, repr = "C"
  )
}

# E[log beta] under Dirichlet(parameters[k, ]) for each row k.
dirichlet_expectation <- function(parameters) {
  digamma(parameters) - digamma(rowSums(parameters))
}

# The fixed point of every document's topic vector under fixed topics. Each
# document iterates until its own mean absolute change is at most `tol`, as
# in the fit; converged documents drop out of the work. Documents are taken
# in blocks so that the per-word work matrices (words x topics) stay below
# `max_cells` numbers.
infer_gamma <- function(counts, lambda, alpha, max_iter, tol = 0.001,
                        max_cells = 2^22) {
  k <- nrow(lambda)
  beta_t <- t(exp(dirichlet_expectation(lambda)))  # terms x topics
  gamma <- matrix(1, nrow(counts), k,
                  dimnames = list(rownames(counts), rownames(lambda)))
  by_document <- Matrix::t(counts)  # columns are documents
  words_per_doc <- diff(by_document@p)
  block <- cumsum(words_per_doc) %/% max(1, floor(max_cells / k))
  for (docs in split(seq_len(nrow(counts)), block)) {
    gamma[docs, ] <- fixed_point_block(
      Matrix::t(by_document[, docs, drop = FALSE]), beta_t, alpha, max_iter,
      tol
    )
  }
  gamma
}

fixed_point_block <- function(counts, beta_t, alpha, max_iter, tol) {
  gamma <- matrix(1, nrow(counts), ncol(beta_t))
  theta <- exp(dirichlet_expectation(gamma))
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
    updated <- (alpha + theta_rows * as.matrix(weights %*% beta_t))[live, ,
                                                                     drop = FALSE]
    changing <- rows[live]
    change <- rowMeans(abs(updated - gamma[changing, , drop = FALSE]))
    gamma[changing, ] <- updated
    theta[changing, ] <- exp(dirichlet_expectation(updated))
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

evidence_bound <- function(counts, gamma, lambda, alpha) {
  k <- ncol(gamma)
  e_log_theta <- dirichlet_expectation(gamma)
  e_log_beta_t <- t(dirichlet_expectation(lambda))
  words <- sum_over_words(counts, k, function(doc, term, n) {
    sum(n * log_sum_exp_rows(e_log_theta[doc, , drop = FALSE] +
                               e_log_beta_t[term, , drop = FALSE]))
  })
  theta_terms <- sum((alpha - gamma) * e_log_theta) + sum(lgamma(gamma)) -
    sum(lgamma(rowSums(gamma))) +
    nrow(gamma) * (lgamma(k * alpha) - k * lgamma(alpha))
  words + theta_terms
}

plugin_log_likelihood <- function(counts, gamma, topic_word) {
  theta <- gamma / rowSums(gamma)
  phi_t <- t(topic_word)
  sum_over_words(counts, ncol(gamma), function(doc, term, n) {
    sum(n * log(rowSums(theta[doc, , drop = FALSE] *
                          phi_t[term, , drop = FALSE])))
  })
}

# Sum of per_words(doc, term, n) over the non-zero counts (1-based indices),
# in chunks whose words x topics work matrices stay below `max_cells`.
sum_over_words <- function(counts, k, per_words, max_cells = 2^22) {
  doc <- counts@i + 1L
  term <- rep.int(seq_len(ncol(counts)), diff(counts@p))
  chunk <- (seq_along(doc) - 1L) %/% max(1, floor(max_cells / k))
  total <- 0
  for (cells in split(seq_along(doc), chunk)) {
    total <- total + per_words(doc[cells], term[cells], counts@x[cells])
  }
  total
}

log_sum_exp_rows <- function(values) {
  largest <- do.call(pmax, unname(as.data.frame(values)))
  largest + log(rowSums(exp(values - largest)))
}
