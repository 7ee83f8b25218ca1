#' Choose the number of topics
#'
#' Fits `seeds` models for each number of topics in `k` on the same training
#' documents and scores each on the same held-out documents: the held-out
#' perplexity by document completion, the topics' coherence and diversity,
#' the number of dead topics and the time the fit took, each as a mean over
#' the seeds with its spread, and how stable the topics are from seed to
#' seed. A `k` past which the held-out perplexity stops falling, with
#' coherence and diversity still high, no dead topics and stable topics, is
#' a good choice; a difference between two `k` smaller than the spreads is
#' no difference.
#'
#' @section What is done:
#' 1. A random `holdout` share of the documents (rounded, at least one) is
#'    set aside: `sample.int()` from R's generator.
#' 2. One whole number is drawn (`sample.int(.Machine$integer.max, 1)`) as
#'    the `seed` of the completion split of [perplexity()], so that every
#'    `k` is scored on the same words.
#' 3. For each `k` in turn, `seeds` times, [lda_online()] fits the other
#'    documents with `k` topics and the settings in `...`, drawing from R's
#'    generator as it always does (so each fit starts from other random
#'    numbers), on `threads` threads; then
#'    * `perplexity`: `perplexity(fit, held_out, method = "completion")`;
#'    * `npmi`: the mean over the topics of `coherence(fit, x, n)`, the
#'      reference corpus being all of `x` (topics with no score left out);
#'    * `diversity`: `topic_diversity(fit, n = 25)`;
#'    * `dead_topics`: the number of topics given under 0.5% of the
#'      training words;
#'    * `seconds`: the elapsed time of the fit.
#' 4. With more than one seed, each score is averaged over the seeds, its
#'    standard deviation is `<score>_sd`, and `stability` is the mean, over
#'    every pair of the seeds' fits, of the mean Hellinger distance between
#'    their topics aligned one to one as [compare_topics()] aligns them: 0
#'    when every seed finds the same topics, 1 at the most.
#'
#' `seeds = 1` gives one fit per `k`, the search's result before it had
#' seeds, with the same values and columns; the default of 3 fits takes
#' three times as long.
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
#' @param seeds Number of fits (from successive random numbers) per `k`.
#' @param n Number of top terms per topic for the coherence.
#' @param threads Number of threads, or `NULL` for the default of
#'   [lda_online()].
#' @return A data frame of class `"borvik_tane_search_k"` with one row per
#'   `k` (in the order given) and the columns `k`, `perplexity`, `npmi`,
#'   `diversity`, `dead_topics` and `seconds` (means over the seeds); with
#'   more than one seed, then `perplexity_sd`, `npmi_sd`, `diversity_sd`,
#'   `dead_topics_sd`, `seconds_sd` and `stability`. Its attribute
#'   `held_out` holds the row numbers of the held-out documents, `seed` the
#'   seed of the completion split, `seeds` the number of seeds and `runs`
#'   the scores of every fit (columns `k`, `seed`, the fit's number among
#'   the seeds, and the scores). [plot()][plot.borvik_tane_search_k] draws
#'   it.
#' @seealso [perplexity()], [coherence()], [topic_diversity()].
#' @examples
#' set.seed(1)
#' found <- search_k(brown_dtm[1:1500, ], k = c(4, 8), passes = 2)
#' found
#' plot(found)
#' @export
search_k <- function(x, k = c(5, 10, 20, 40), holdout = 0.1, ..., seeds = 3,
                     n = 10, threads = NULL) {
  if (!is.numeric(k) || length(k) == 0L || anyNA(k)) {
    input_error("`k` must be a vector of whole numbers of at least 1, not %s.",
                shown_value(k))
  }
  k <- vapply(k, whole_number_arg, integer(1), name = "k")
  if (!is_number(holdout) || holdout <= 0 || holdout >= 1) {
    input_error("`holdout` must be a single number above 0 and below 1, not %s.",
                shown_value(holdout))
  }
  seeds <- whole_number_arg(seeds, "seeds")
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
  score_fit <- function(fit, seconds) {
    data.frame(
      perplexity = suppressMessages(perplexity(fit, test, seed = seed,
                                               threads = threads)),
      npmi = mean(suppressWarnings(coherence(fit, counts, n = n)), na.rm = TRUE),
      diversity = topic_diversity(fit),
      dead_topics = sum(topic_shares(fit) < dead_share),
      seconds = seconds
    )
  }
  searched <- lapply(k, function(topics) {
    fits <- vector("list", seeds)
    runs <- lapply(seq_len(seeds), function(run) {
      started <- proc.time()[["elapsed"]]
      fits[[run]] <<- do.call(lda_online, c(list(train, k = topics), settings,
                                            list(threads = threads)))
      cbind(k = topics, seed = run,
            score_fit(fits[[run]], proc.time()[["elapsed"]] - started))
    })
    list(runs = do.call(rbind, runs), stability = seed_stability(fits, threads))
  })
  runs <- do.call(rbind, lapply(searched, `[[`, "runs"))
  found <- if (seeds == 1L) {
    runs[setdiff(names(runs), "seed")]
  } else {
    seed_summary(runs, k, vapply(searched, `[[`, numeric(1), "stability"))
  }
  structure(found, held_out = held_out, seed = seed, seeds = seeds,
            runs = runs, class = c("borvik_tane_search_k", "data.frame"))
}

# The scores search_k() reports, each a mean over the seeds.
search_scores <- c("perplexity", "npmi", "diversity", "dead_topics", "seconds")

# One row per k: each score's mean over the seeds, then each score's
# standard deviation (`<score>_sd`) and the stability.
seed_summary <- function(runs, k, stability) {
  by_k <- split(runs[search_scores], factor(runs$k, levels = unique(k)))
  means <- t(vapply(by_k, colMeans, numeric(length(search_scores))))
  spreads <- t(vapply(by_k, function(scores) vapply(scores, stats::sd, numeric(1)),
                      numeric(length(search_scores))))
  colnames(spreads) <- paste0(search_scores, "_sd")
  data.frame(k = k, means, spreads, stability = stability, row.names = NULL)
}

# How far apart the topics of fits made from different seeds are: the mean,
# over every pair of fits, of the mean Hellinger distance between their
# aligned topics (compare_topics()); 0 when every seed finds the same
# topics. NA for a single fit.
seed_stability <- function(fits, threads) {
  if (length(fits) < 2L) {
    return(NA_real_)
  }
  pairs <- utils::combn(length(fits), 2L)
  mean(apply(pairs, 2L, function(pair) {
    a <- fits[[pair[1L]]]
    b <- fits[[pair[2L]]]
    distance <- topic_distances(a$topic_word, b$topic_word, "hellinger", threads)
    matched <- least_cost_assignment(distance)
    mean(distance[cbind(seq_along(matched), matched)])
  }))
}

# A topic given less than this share of the words is dead.
dead_share <- 0.005

#' Plot the scores of a search over the number of topics
#'
#' Draws each score of [search_k()] against the number of topics, one panel
#' each: held-out perplexity (lower is better), NPMI coherence and topic
#' diversity (higher is better), dead topics and fitting time. A search
#' over several seeds draws the mean, each seed's fit as a grey point and
#' bars of one standard deviation either side of the mean, and a sixth
#' panel of the stability (the mean aligned distance between the seeds'
#' topics: lower is more stable).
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
  runs <- attr(x, "runs")
  spread <- !is.null(x$stability)
  if (spread) panels <- c(panels, stability = "stability (distance between seeds)")
  old <- graphics::par(c("mfrow", "mar"))
  on.exit(graphics::par(old))
  graphics::par(mfrow = c(2L, 3L), mar = c(4, 4, 2.5, 1))
  ordered <- x[order(x$k), , drop = FALSE]
  style <- utils::modifyList(list(type = "b", pch = 19, col = "steelblue"),
                             list(...))
  for (score in names(panels)) {
    values <- ordered[[score]]
    sd <- ordered[[paste0(score, "_sd")]]
    seen <- c(values, if (!is.null(sd)) c(values - sd, values + sd),
              if (spread && score != "stability") runs[[score]])
    do.call(graphics::plot, c(list(ordered$k, values, xlab = "k", ylab = "",
                                   main = panels[[score]],
                                   ylim = range(seen, finite = TRUE)),
                              style))
    if (spread && !is.null(sd)) {
      graphics::points(runs$k, runs[[score]], pch = 1, col = "grey50")
      bars <- sd > 0
      graphics::arrows(ordered$k[bars], (values - sd)[bars], ordered$k[bars],
                       (values + sd)[bars], angle = 90, code = 3, length = 0.03,
                       col = style$col)
    }
  }
  invisible(x)
}

#' @export
print.borvik_tane_search_k <- function(x, ...) {
  cat(sprintf("Number of topics: %d held-out documents, completion seed %d, %d fit(s) per k\n",
              length(attr(x, "held_out")), attr(x, "seed"),
              if (is.null(attr(x, "seeds"))) 1L else attr(x, "seeds")))
  print(as.data.frame(unclass(x)[names(x)], stringsAsFactors = FALSE),
        row.names = FALSE, digits = 4, ...)
  invisible(x)
}
