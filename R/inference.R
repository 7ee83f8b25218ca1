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
#' document with no known words gets equal proportions, with a warning (of
#' class `borvik_tane_unknown_terms`) that counts such documents.
#'
#' @param object A fit from [lda_online()].
#' @param newdata Document-term counts, in any form that [lda_online()]
#'   takes. If omitted, the fit's own `doc_topic` is returned: each training
#'   document's proportions as they stood when the fit last visited it (in
#'   its minibatch of the last pass, under the topics of that moment), not
#'   the fixed point under the final topics. `predict(fit, x)` on the
#'   training counts `x` gives that fixed point; with the batch schedule the
#'   two differ only by the last update. A fit that kept no document topics,
#'   and a checkpoint written before its fit reached some of its documents,
#'   give an error of class `borvik_tane_no_doc_topic` instead.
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
  check_fit(object, "object")
  check_unused_args(..., method = "predict() on a fit",
                    formals = c("newdata", "max_iter", "threads"))
  if (missing(newdata)) {
    return(kept_doc_topic(object, "predict() without `newdata`"))
  }
  inferred_shares(object, newdata, max_iter, threads)
}

# predict()'s topic proportions of `newdata` under a fit already checked.
inferred_shares <- function(fit, newdata, max_iter = fit$settings$max_iter,
                            threads = NULL) {
  max_iter <- whole_number_arg(max_iter, "max_iter")
  threads <- threads_arg(threads)
  counts <- counts_on_fit_terms(newdata, fit, "newdata")
  warn_documents_without_known_words(counts, "newdata")
  gamma <- infer_gamma(counts, fit$lambda, fit$settings$alpha, max_iter,
                       threads)
  gamma / rowSums(gamma)
}

# A warning naming how many documents have no word of the fit's terms, whose
# proportions are then the equal ones of the start.
warn_documents_without_known_words <- function(counts, arg) {
  words <- Matrix::rowSums(counts)
  empty <- sum(words == 0)
  if (empty == 0L) return(invisible())
  package_warning(
    "borvik_tane_unknown_terms",
    "%d of the %d documents of `%s` %s no word of the fit's terms: %s equal proportions of every topic.",
    empty, length(words), arg, if (empty == 1L) "has" else "have",
    if (empty == 1L) "it gets" else "they get"
  )
}

#' Perplexity of documents under a fit
#'
#' Held-out perplexity per word, `exp(-L / N)`, where `N` is the number of
#' words scored and `L` an estimate of their log likelihood: the lower the
#' perplexity, the better the topics predict the words. Fitting several `k`
#' on training documents and comparing the perplexity of held-out documents
#' is a common way to choose the number of topics; [search_k()] does it.
#'
#' @section Document completion (the default):
#' With `method = "completion"` each document of `newdata` is cut in two
#' halves by a fixed random split of its words: its topic proportions are
#' inferred from one half and the other half is scored (Wallach et al.,
#' 2009), so that no word is scored by topic proportions that were fitted to
#' it. Exactly:
#' 1. Words of terms the fit does not know are left out (see below). A
#'    document then has \eqn{N_d}{N_d} words, its count of term `w` being
#'    \eqn{n_{dw}}{n_dw}.
#' 2. The words are laid out one by one: documents in the order of
#'    `newdata`'s rows, within a document its terms in the fit's term order,
#'    and each term's \eqn{n_{dw}}{n_dw} words together. After
#'    `set.seed(seed)`, each word is given one number of `runif()`, in that
#'    order.
#' 3. In each document the \eqn{\lfloor N_d / 2 \rfloor}{floor(N_d / 2)}
#'    words with the smallest numbers are scored (ties, if any, go to the
#'    word laid out first); the other \eqn{\lceil N_d / 2 \rceil}{ceiling(N_d
#'    / 2)} words are the inference half. Every subset of that size is
#'    equally likely, and the split depends on `newdata` and `seed` only,
#'    not on the fit: fits compared on the same `newdata` and `seed` are
#'    scored on the same words.
#' 4. The document's topic vector \eqn{\gamma_d} is inferred from its
#'    inference half as in [predict.lda_online()], and the scored half's
#'    counts \eqn{m_{dw}}{m_dw} are scored with the point estimates
#'    \eqn{\theta_d = \gamma_d / \sum_k \gamma_{dk}}{theta_d = gamma_d /
#'    sum(gamma_d)} and the fit's `topic_word` \eqn{\phi}{phi}:
#'    \eqn{L = \sum_d \sum_w m_{dw} \log \sum_k \theta_{dk}\phi_{kw}}{L =
#'    sum_d sum_w m_dw log sum_k theta_dk phi_kw}, and `N` is the number of
#'    scored words, \eqn{\sum_d \lfloor N_d / 2 \rfloor}{sum_d floor(N_d /
#'    2)}. A document of one word adds nothing.
#'
#' R's random number generator is left as it was: the split is drawn under
#' its current kind from `seed` and the generator's state is restored
#' afterwards.
#'
#' @section Scoring the words used for inference:
#' `"bound"` and `"plugin"` infer each document's topic vector
#' \eqn{\gamma_d} from all its words and score the same words, which
#' favours larger `k`, more and more so as `k` grows: use them to follow a
#' fit, not to choose `k`. With `method = "bound"` the score is the
#' variational evidence lower bound of the documents given the fitted
#' topics (Hoffman, Blei and Bach, 2010):
#' \deqn{\sum_d \sum_w n_{dw} \log \sum_k \exp(E[\log\theta_{dk}] +
#'   E[\log\beta_{kw}]) + E[\log p(\theta_d \mid \alpha)] -
#'   E[\log q(\theta_d \mid \gamma_d)],}{sum_d sum_w n_dw log sum_k
#'   exp(E[log theta_dk] + E[log beta_kw]) + E[log p(theta_d | alpha)] -
#'   E[log q(theta_d | gamma_d)],}
#' with expectations under the variational Dirichlet distributions of
#' `gamma` and of the fit's `lambda`. These are the document terms of
#' scikit-learn's `perplexity()`, which adds the topic-word terms of the
#' bound as well (they do not depend on `newdata`). With `method =
#' "plugin"` it is the log likelihood with the point estimates `theta =
#' gamma_d / sum(gamma_d)` and the fit's `topic_word`, \eqn{\sum_d \sum_w
#' n_{dw} \log \sum_k \theta_{dk}\phi_{kw}}{sum_d sum_w n_dw log sum_k
#' theta_dk phi_kw} (as text2vec reports it); `N` is all words.
#'
#' @section Unknown terms:
#' Words of terms that the fit does not know are left out, of `L` and of
#' `N` alike, by every method; when there are any, a message (of class
#' `borvik_tane_unknown_terms`) gives their share of `newdata`'s words. A
#' large share means the perplexity describes only part of `newdata`.
#'
#' The computation is native and runs on `threads` threads, with results
#' that do not depend on their number.
#'
#' @param object A fit from [lda_online()].
#' @param newdata Document-term counts, in any form that [lda_online()]
#'   takes; matched to the fit's terms by name as in [predict.lda_online()].
#' @param method `"completion"` (the default), `"bound"` or `"plugin"`: see
#'   the sections above.
#' @param seed For `method = "completion"`: the seed of the split of each
#'   document's words, a whole number.
#' @param max_iter Largest number of fixed-point iterations per document;
#'   by default the fit's.
#' @param threads Number of threads, or `NULL` for the default of
#'   [lda_online()] (see its Threads section). The result does not depend
#'   on it.
#' @param ... Passed to methods; the method for a fit takes nothing here and
#'   refuses any argument (most likely a misspelt one).
#' @return A single number, the perplexity per word.
#' @references Wallach, H. M., Murray, I., Salakhutdinov, R. and Mimno, D.
#'   (2009). Evaluation methods for topic models. *Proceedings of the 26th
#'   International Conference on Machine Learning*, 1105--1112.
#' @seealso [search_k()], which fits several `k` and scores each on
#'   held-out documents.
#' @examples
#' set.seed(1)
#' held_out <- sample(nrow(brown_dtm), 400)
#' train <- brown_dtm[-held_out, ]
#' fits <- lapply(c(5, 10), function(k) {
#'   set.seed(2)
#'   lda_online(train, k = k, passes = 2)
#' })
#' sapply(fits, perplexity, brown_dtm[held_out, ])
#' # Scoring the words that were used for inference favours the larger k.
#' sapply(fits, perplexity, brown_dtm[held_out, ], method = "bound")
#' @export
perplexity <- function(object, ...) {
  UseMethod("perplexity")
}

# Another package's model: its own perplexity() (topicmodels', seededlda's
# or text2vec's), which this generic may have masked.
#' @export
perplexity.default <- function(object, ...) {
  call_peer("perplexity", object, ...)
}

#' @rdname perplexity
#' @export
perplexity.lda_online <- function(object, newdata,
                                  method = c("completion", "bound", "plugin"),
                                  seed = 1, max_iter = object$settings$max_iter,
                                  threads = NULL, ...) {
  check_fit(object, "object")
  check_unused_args(..., method = "perplexity() on a fit",
                    formals = c("newdata", "method", "seed", "max_iter",
                                "threads"))
  if (missing(newdata)) {
    input_error("`newdata` is missing: perplexity() scores the documents it is given (held-out documents, or the training ones).")
  }
  method <- choice_arg(method, c("completion", "bound", "plugin"), "method")
  seed <- seed_arg(seed)
  max_iter <- whole_number_arg(max_iter, "max_iter")
  threads <- threads_arg(threads)
  counts <- counts_on_fit_terms(newdata, object, "newdata")
  tell_unknown_words(counts, "newdata")
  if (sum(counts@x) == 0) {
    input_error("`newdata` holds no words of the fit's terms.")
  }
  if (method == "completion") {
    scored <- completion_log_likelihood(counts, object$lambda,
                                        object$settings$alpha, max_iter, seed,
                                        threads)
    return(exp(-scored$log_likelihood / scored$words))
  }
  inferred <- infer_topics(counts, object$lambda, object$settings$alpha,
                           max_iter, method, threads)
  exp(-inferred$log_likelihood / sum(counts@x))
}

# Runs `code` after set.seed(seed) and puts R's generator back as it was,
# so that a fixed split leaves the caller's random numbers alone.
with_seed <- function(seed, code) {
  global <- globalenv()
  old <- if (exists(".Random.seed", envir = global, inherits = FALSE)) {
    get(".Random.seed", envir = global, inherits = FALSE)
  }
  on.exit(if (is.null(old)) {
    rm(".Random.seed", envir = global)
  } else {
    assign(".Random.seed", old, envir = global)
  })
  set.seed(seed)
  code
}

# The document-completion split of `counts` (documents x the fit's terms) as
# perplexity()'s help page defines it: the documents in compressed form
# (`by_document`, terms x documents, whose @x are the counts) and, per
# entry of by_document@x, how many of its words are scored. The uniforms
# are drawn natively from R's generator after set.seed(seed), a block of
# about `block_words` words at a time (the same numbers as runif() of all
# words at once); the words are then chosen for the documents side by side.
completion_split <- function(counts, seed, block_words = 2^20,
                             threads = default_threads()) {
  by_document <- Matrix::t(counts)  # columns are documents, terms in order
  words <- Matrix::colSums(by_document)
  longest <- if (length(words) > 0L) which.max(words) else 0L
  what <- if (length(words) > 0L) {
    sprintf("The split of document %s of `newdata` (%s words) for completion",
            shown_document(colnames(by_document), longest),
            format_count(words[longest]))
  }
  if (length(words) > 0L) {
    check_native_memory(completion_split_bytes(words[longest], block_words,
                                               length(by_document@x), threads),
                        what, "Use `method = \"plugin\"` or `\"bound\"`, which need no memory per word, or fewer `threads`")
  }
  scored <- tryCatch(
    with_seed(seed, completion_split_routine(
      by_document@p, by_document@x, block_words, threads)),
    `std::bad_alloc` = function(e) {
      input_error("%s ran out of memory. Use `method = \"plugin\"` or `\"bound\"`, which need no memory per word, or fewer `threads`.", what)
    })
  list(by_document = by_document, scored = scored)
}

# Bytes of the split's buffers: the uniforms of a block (at least
# block_words words and whole documents), per thread a position and an
# entry per word of the longest document, and the scored counts.
completion_split_bytes <- function(longest_words, block_words, entries, threads) {
  8 * (block_words + longest_words) + 16 * threads * longest_words + 16 * entries
}

# A document by its name, or by its row number when it has none.
shown_document <- function(names, i) {
  if (is.null(names) || is.na(names[i]) || !nzchar(names[i])) {
    sprintf("%d", i)
  } else {
    sprintf("%d (\"%s\")", i, names[i])
  }
}

# Document completion natively: returns list(log_likelihood, words), the
# plug-in log likelihood of the scored halves and their number of words.
completion_log_likelihood <- function(counts, lambda, alpha, max_iter, seed,
                                      threads) {
  split <- completion_split(counts, seed, threads = threads)
  words <- sum(split$scored)
  if (words == 0) {
    input_error("No document of `newdata` has two or more words of the fit's terms, so none has a half to score: document completion needs longer documents (or use `method = \"plugin\"`).")
  }
  d <- split$by_document
  scored <- lda_complete(d@p, d@i, d@x - split$scored, d@p, d@i, split$scored,
                         lambda, alpha, max_iter, threads)
  list(log_likelihood = scored$log_likelihood, words = words)
}

# newdata as a dgCMatrix whose columns are the fit's terms, in the fit's
# order, with the attribute "unknown_words": the number of words of newdata
# in terms the fit does not know.
counts_on_fit_terms <- function(newdata, object, arg) {
  counts <- count_matrix(newdata, arg, generate_names = FALSE)
  fit_terms <- colnames(object$lambda)
  if (identical(colnames(counts), fit_terms)) {
    attr(counts, "unknown_words") <- 0
    return(counts)
  }
  if (is.null(colnames(counts))) {
    if (ncol(counts) != length(fit_terms)) {
      input_error(
        "`%s` has no term (column) names, so its columns are taken in the fit's term order; it has %d columns but the fit has %d terms.",
        arg, ncol(counts), length(fit_terms)
      )
    }
    colnames(counts) <- fit_terms
    attr(counts, "unknown_words") <- 0
    return(counts)
  }
  position <- match(colnames(counts), fit_terms)
  known <- !is.na(position)
  if (!any(known) && length(counts@x) > 0L) {
    input_error("`%s` shares no term names with the fit.", arg)
  }
  triplets <- methods::as(counts[, known, drop = FALSE], "TsparseMatrix")
  on_fit_terms <- Matrix::sparseMatrix(
    i = triplets@i, j = position[known][triplets@j + 1L] - 1L, x = triplets@x,
    dims = c(nrow(counts), length(fit_terms)),
    dimnames = list(rownames(counts), fit_terms),
    index1 = FALSE, repr = "C"
  )
  attr(on_fit_terms, "unknown_words") <- sum(counts) - sum(triplets@x)
  on_fit_terms
}

# A message giving the share of the words of `arg` whose terms the fit does
# not know, when there are any.
tell_unknown_words <- function(counts, arg) {
  unknown <- attr(counts, "unknown_words")
  if (is.null(unknown) || unknown == 0) {
    return(invisible())
  }
  total <- unknown + sum(counts@x)
  unknown_words_message(
    "%s%% of the words of `%s` (%s of %s) are of terms the fit does not know; they are left out of the perplexity.\n",
    format(signif(100 * unknown / total, 2), scientific = FALSE),
    arg, format_count(unknown), format_count(total)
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
