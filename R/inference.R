# Topic vectors of documents under fitted topics, and held-out scores. The
# computation is native (lda_infer() in R/native.R): the per-document fixed
# point is the fit's own document kernel, run for the documents side by side
# on several threads.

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
#' @param threads Number of threads, or `NULL` for the default of
#'   [lda_online()] (see its Threads section). The result does not depend
#'   on it.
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
                               threads = NULL, ...) {
  check_unused_args(..., method = "predict() on a fit",
                    formals = c("newdata", "max_iter", "threads"))
  if (missing(newdata)) {
    return(object$doc_topic)
  }
  max_iter <- whole_number_arg(max_iter, "max_iter")
  threads <- threads_arg(threads)
  counts <- counts_on_fit_terms(newdata, object, "newdata")
  gamma <- infer_gamma(counts, object$lambda, object$settings$alpha, max_iter,
                       threads)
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
#' @param threads Number of threads, or `NULL` for the default of
#'   [lda_online()] (see its Threads section). The result does not depend
#'   on it.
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
                                  max_iter = object$settings$max_iter,
                                  threads = NULL, ...) {
  check_unused_args(..., method = "perplexity() on a fit",
                    formals = c("newdata", "method", "max_iter", "threads"))
  if (missing(newdata)) {
    input_error("`newdata` is missing: perplexity() scores the documents it is given (held-out documents, or the training ones).")
  }
  method <- choice_arg(method, c("bound", "plugin"), "method")
  max_iter <- whole_number_arg(max_iter, "max_iter")
  threads <- threads_arg(threads)
  counts <- counts_on_fit_terms(newdata, object, "newdata")
  words <- sum(counts@x)
  if (words == 0) {
    input_error("`newdata` holds no words of the fit's terms.")
  }
  inferred <- infer_topics(counts, object$lambda, object$settings$alpha,
                           max_iter, method, threads)
  exp(-inferred$log_likelihood / words)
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

# The fixed point of every document's topic vector under the topics
# `lambda`, from a start of ones, each document iterating until its own mean
# absolute change is at most 0.001 or `max_iter` times, as in the fit; and
# the log likelihood estimate `score` ("none", "bound" or "plugin") of the
# documents' words.
infer_topics <- function(counts, lambda, alpha, max_iter, score, threads) {
  by_document <- Matrix::t(counts)  # columns are documents
  lda_infer(by_document@p, by_document@i, by_document@x, lambda, alpha,
            max_iter, score, threads)
}

infer_gamma <- function(counts, lambda, alpha, max_iter,
                        threads = default_threads()) {
  gamma <- infer_topics(counts, lambda, alpha, max_iter, "none", threads)$Gamma
  dimnames(gamma) <- list(rownames(counts), rownames(lambda))
  gamma
}
