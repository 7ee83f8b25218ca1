#' Choose the number of topics
#'
#' Fits a model for each number of topics in `k` on the same training
#' documents and scores each on the same held-out documents: the held-out
#' perplexity by document completion, the topics' coherence and diversity,
#' the number of dead topics and the time the fit took. A `k` past which the
#' held-out perplexity stops falling, with coherence and diversity still
#' high and no dead topics, is a good choice.
#'
#' @section What is done:
#' 1. A random `holdout` share of the documents (rounded, at least one) is
#'    set aside: `sample.int()` from R's generator.
#' 2. One whole number is drawn (`sample.int(.Machine$integer.max, 1)`) as
#'    the `seed` of the completion split of [perplexity()], so that every
#'    `k` is scored on the same words.
#' 3. For each `k` in turn, [lda_online()] fits the other documents with
#'    `k` topics and the settings in `...`, drawing from R's generator as it
#'    always does, on `threads` threads; then
#'    * `perplexity`: `perplexity(fit, held_out, method = "completion")`;
#'    * `npmi`: the mean over the topics of `coherence(fit, x, n)`, the
#'      reference corpus being all of `x` (topics with no score left out);
#'    * `diversity`: `topic_diversity(fit, n = 25)`;
#'    * `dead_topics`: the number of topics given under 0.5% of the
#'      training words;
#'    * `seconds`: the elapsed time of the fit.
#'
#' Calling [set.seed()] first therefore reproduces the whole search, on any
#' number of threads. The fits run one after the other, each on all the
#' threads; an interrupt ends the search at once and leaves R as it was
#' (the fits made so far are not returned).
#'
#' @param x The document-term counts, in any form that [lda_online()] takes.
#' @param k The numbers of topics to try: whole numbers of at least 1.
#' @param holdout The share of documents held out, above 0 and below 1.
#' @param ... Further settings for [lda_online()], the same for every `k`
#'   (such as `passes`, `batch_size` or `alpha`).
#' @param n Number of top terms per topic for the coherence.
#' @param threads Number of threads, or `NULL` for the default of
#'   [lda_online()].
#' @return A data frame of class `"borvik_tane_search_k"` with one row per
#'   `k` (in the order given) and the columns `k`, `perplexity`, `npmi`,
#'   `diversity`, `dead_topics` and `seconds`. Its attribute `held_out`
#'   holds the row numbers of the held-out documents and `seed` the seed of
#'   the completion split. [plot()][plot.borvik_tane_search_k] draws it.
#' @seealso [perplexity()], [coherence()], [topic_diversity()].
#' @examples
#' set.seed(1)
#' found <- search_k(brown_dtm[1:1500, ], k = c(4, 8), passes = 2)
#' found
#' plot(found)
#' @export
search_k <- function(x, k = c(5, 10, 20, 40), holdout = 0.1, ..., n = 10,
                     threads = NULL) {
  if (!is.numeric(k) || length(k) == 0L || anyNA(k)) {
    input_error("`k` must be a vector of whole numbers of at least 1, not %s.",
                shown_value(k))
  }
  k <- vapply(k, whole_number_arg, integer(1), name = "k")
  if (!is_number(holdout) || holdout <= 0 || holdout >= 1) {
    input_error("`holdout` must be a single number above 0 and below 1, not %s.",
                shown_value(holdout))
  }
  n <- whole_number_arg(n, "n", min = 2)
  threads <- threads_arg(threads)
  settings <- list(...)
  taken <- intersect(names(settings), c("x", "k", "threads"))
  if (length(taken) > 0L || (length(settings) > 0L &&
                             (is.null(names(settings)) || any(names(settings) == "")))) {
    input_error("`...` takes settings of lda_online() by name, other than `x`, `k` and `threads`.")
  }
  counts <- check_corpus_not_empty(count_matrix(x, "x"), "x")
  documents <- nrow(counts)
  held <- max(1L, round(holdout * documents))
  if (held >= documents) {
    input_error("`holdout` = %s of %d documents leaves none to train on.",
                format(holdout), documents)
  }

  held_out <- sort(sample.int(documents, held))
  seed <- sample.int(.Machine$integer.max, 1L)
  train <- counts[-held_out, , drop = FALSE]
  test <- counts[held_out, , drop = FALSE]
  rows <- lapply(k, function(topics) {
    started <- proc.time()[["elapsed"]]
    fit <- do.call(lda_online, c(list(train, k = topics), settings,
                                 list(threads = threads)))
    seconds <- proc.time()[["elapsed"]] - started
    data.frame(
      k = topics,
      perplexity = suppressMessages(perplexity(fit, test, seed = seed,
                                               threads = threads)),
      npmi = mean(suppressWarnings(coherence(fit, counts, n = n)), na.rm = TRUE),
      diversity = topic_diversity(fit),
      dead_topics = sum(topic_shares(fit) < dead_share),
      seconds = seconds
    )
  })
  structure(do.call(rbind, rows), held_out = held_out, seed = seed,
            class = c("borvik_tane_search_k", "data.frame"))
}

# A topic given less than this share of the words is dead.
dead_share <- 0.005

#' Plot the scores of a search over the number of topics
#'
#' Draws each score of [search_k()] against the number of topics, one panel
#' each: held-out perplexity (lower is better), NPMI coherence and topic
#' diversity (higher is better), dead topics and fitting time.
#'
#' @param x The result of [search_k()].
#' @param ... Further graphical parameters passed to [graphics::plot()] for
#'   every panel, such as `col` or `pch`.
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' plot(search_k(brown_dtm[1:1000, ], k = c(3, 6), passes = 2))
#' @export
plot.borvik_tane_search_k <- function(x, ...) {
  panels <- c(perplexity = "held-out perplexity", npmi = "NPMI coherence",
              diversity = "topic diversity", dead_topics = "dead topics",
              seconds = "seconds to fit")
  old <- graphics::par(c("mfrow", "mar"))
  on.exit(graphics::par(old))
  graphics::par(mfrow = c(2L, 3L), mar = c(4, 4, 2.5, 1))
  ordered <- x[order(x$k), , drop = FALSE]
  style <- utils::modifyList(list(type = "b", pch = 19, col = "steelblue"),
                             list(...))
  for (score in names(panels)) {
    do.call(graphics::plot, c(list(ordered$k, ordered[[score]], xlab = "k",
                                   ylab = "", main = panels[[score]]),
                              style))
  }
  invisible(x)
}

#' @export
print.borvik_tane_search_k <- function(x, ...) {
  cat(sprintf("Number of topics: %d held-out documents, completion seed %d\n",
              length(attr(x, "held_out")), attr(x, "seed")))
  print(as.data.frame(unclass(x)[names(x)], stringsAsFactors = FALSE),
        row.names = FALSE, digits = 4, ...)
  invisible(x)
}
