# The variational bound of a fit: logLik() and the bound and perplexity
# columns of glance().

#' Log likelihood (variational bound) of a fit
#'
#' The evidence lower bound of documents under the fit, as topicmodels'
#' `logLik()` reports it for its variational fits: the document terms of
#' the bound, each document's topic vector at its fixed point under the
#' fitted topics (as in `perplexity(method = "bound")`), plus the topic-word
#' terms \eqn{\sum_k E[\log p(\beta_k \mid \eta)] - E[\log q(\beta_k \mid
#' \lambda_k)]}{sum_k E[log p(beta_k | eta)] - E[log q(beta_k | lambda_k)]}.
#'
#' Without `newdata` it is the bound of the training documents, recorded when
#' [lda_online()] fits a corpus held in memory. A fit from a stream or from
#' [lda_update()] does not hold the documents it was fitted to (nor does a
#' fit whose bound could not be computed when it was made, for lack of
#' memory or under priors so extreme that a log-gamma overflows): give them
#' as `newdata` (otherwise `logLik()` is an error that says so).
#'
#' @param object A fit from [lda_online()].
#' @param newdata Document-term counts to score, in any form that
#'   [lda_online()] takes; by default the training documents' recorded bound.
#' @param threads Number of threads for `newdata`, or `NULL` for the
#'   default; the result does not depend on it.
#' @param ... Not used: any argument here is an error.
#' @return An object of class `"logLik"`: the bound, with attributes `df`,
#'   the number of topic-word parameters (topics x terms, as topicmodels
#'   counts them; alpha and eta, learned or not, are not counted), and `nobs`, the number of
#'   documents.
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:300, ], k = 4)
#' logLik(fit)
#' AIC(fit)
#' logLik(fit, brown_dtm[301:400, ])
#' @export
logLik.lda_online <- function(object, newdata, threads = NULL, ...) {
  check_fit(object, "object")
  check_unused_args(..., method = "logLik() on a fit",
                    formals = c("newdata", "threads"))
  bound <- if (missing(newdata)) {
    training_bound(object)
  } else {
    documents_bound(object, newdata, threads_arg(threads))
  }
  structure(bound[["documents"]] + bound[["topics"]],
            df = length(object$lambda), nobs = as.integer(bound[["nobs"]]),
            class = "logLik")
}

# The recorded bound of the training documents, or an error for a fit that
# has none.
training_bound <- function(object) {
  if (is.null(object$bound)) {
    no_bound_error()
  }
  object$bound
}

# The bound of `newdata` under the fit: c(documents, topics, words, nobs),
# the document terms (native), the topic-word terms, the number of words
# scored and of documents.
documents_bound <- function(object, newdata, threads) {
  counts <- counts_on_fit_terms(newdata, object, "newdata")
  inferred <- infer_topics(counts, object$lambda, object$settings$alpha,
                           object$settings$max_iter, "bound", threads)
  c(documents = inferred$log_likelihood,
    topics = topic_word_bound(object$lambda, object$settings$eta,
                              eta_for_terms(object$settings, colnames(object$lambda))),
    words = sum(counts@x), nobs = nrow(counts))
}

# sum_k E[log p(beta_k | eta)] - E[log q(beta_k | lambda_k)] for the
# symmetric Dirichlet prior eta over the terms, or for the prior eta_matrix
# (topics x terms) element by element when given. A topic at a time, so
# that no temporary is larger than one row of lambda.
topic_word_bound <- function(lambda, eta, eta_matrix = NULL) {
  terms <- ncol(lambda)
  # Natively where it can be, with the same bits (R/native.R).
  per_topic <- if (is.null(eta_matrix) && is.double(lambda) && is.double(eta) &&
                   length(eta) == 1L) {
    topic_word_terms(lambda, eta)
  }
  if (is.null(per_topic)) per_topic <- vapply(seq_len(nrow(lambda)), function(k) {
    row <- lambda[k, ]
    total <- sum(row)
    e_log_beta <- digamma(row) - digamma(total)
    prior <- if (is.null(eta_matrix)) eta else eta_matrix[k, ]
    normaliser <- if (is.null(eta_matrix)) 0 else lgamma(sum(prior)) - sum(lgamma(prior))
    sum((prior - row) * e_log_beta + lgamma(row)) - lgamma(total) + normaliser
  }, numeric(1))
  sum(per_topic) +
    if (is.null(eta_matrix)) nrow(lambda) * (lgamma(terms * eta) - terms * lgamma(eta)) else 0
}

# A fit made from counts in memory, with the bound of those counts
# recorded for logLik() and glance(). The bound is an extra: a fit whose
# bound cannot be computed, or is not finite (priors so extreme that a
# log-gamma overflows, or too little memory left for the inference), is
# returned without it, and logLik() then asks for the documents.
with_training_bound <- function(fit, counts, threads) {
  if (!bound_fits_in_memory(fit, counts, threads)) {
    return(fit)
  }
  bound <- tryCatch(suppressWarnings(documents_bound(fit, counts, threads)),
                    error = function(e) NULL)
  if (all(is.finite(bound))) fit$bound <- bound
  fit
}

# Whether the memory this process may still take holds the bound's
# inference twice over: in all, its two topics x terms work matrices, the
# documents x topics result and the threads' stacks; on R's vector heap,
# the result and a row of lambda at a time. A fit that took nearly all the
# memory there is gets no bound rather than have the inference run out of
# memory where no error can be raised (the stack of R's thread cannot grow
# under an exhausted address-space limit).
bound_fits_in_memory <- function(fit, counts, threads) {
  doc_topic <- 8 * nrow(counts) * nrow(fit$lambda)
  total <- 16 * length(fit$lambda) + doc_topic + threads * thread_stack_bytes
  r_heap <- 2 * doc_topic + 32 * ncol(fit$lambda)
  available <- memory_available_bytes()
  min(available[names(available) != "r_heap_limit"]) > 2 * total &&
    available[["r_heap_limit"]] > 2 * r_heap
}

# glance()'s columns for the bound: the training bound and the perplexity
# per word by the bound's document terms (perplexity(fit, x, method =
# "bound") of the training counts x), NA for a fit that holds no bound.
bound_summary <- function(x) {
  if (is.null(x$bound)) {
    return(list(bound = NA_real_, perplexity = NA_real_))
  }
  list(bound = x$bound[["documents"]] + x$bound[["topics"]],
       perplexity = exp(-x$bound[["documents"]] / x$bound[["words"]]))
}
