# Comparing the topics of two fits: their distances, the one-to-one
# alignment of least total distance, and a fit's topics reordered to match
# another's.

#' Compare the topics of two fits
#'
#' Measures the distance between every topic of `a` and every topic of `b`
#' (their term distributions, `topic_word`, over the union of their terms, a
#' term missing from one fit having probability 0 there), and aligns them
#' one to one: the assignment of the topics of the smaller fit to distinct
#' topics of the other that minimises the total distance (the Hungarian
#' method). gensim's `LdaModel.diff()` gives the same distance matrices.
#'
#' The distances are computed natively, every pair a sum over the terms in
#' their order. The measures, each between 0 (the same distribution) and 1:
#' * `"hellinger"`: \eqn{\sqrt{\frac12 \sum_w (\sqrt{p_w} -
#'   \sqrt{q_w})^2}}{sqrt(sum_w (sqrt(p_w) - sqrt(q_w))^2 / 2)};
#' * `"jensen_shannon"`: the Jensen-Shannon divergence in bits,
#'   \eqn{\frac12 KL(p \| m) + \frac12 KL(q \| m)}{KL(p || m) / 2 + KL(q ||
#'   m) / 2} with \eqn{m = (p + q) / 2}{m = (p + q) / 2};
#' * `"cosine"`: one minus the cosine of the angle between the two vectors.
#'
#' @param a,b Fits from [lda_online()]; `b` may have another number of
#'   topics and other terms.
#' @param measure `"hellinger"`, `"jensen_shannon"` or `"cosine"`.
#' @param n Number of top terms (by probability) of each topic among which
#'   the shared terms of an aligned pair are looked for.
#' @param threads Number of threads for the distances, or `NULL` for the
#'   default of [lda_online()]; the result does not depend on it.
#' @return An object of class `"borvik_tane_topic_comparison"`: a list of
#'   `distance`, the topics of `a` x topics of `b` matrix; `alignment`, a
#'   data frame with one row per aligned pair (`topic_a`, `topic_b`, their
#'   `distance` and `shared_terms`, the terms among both topics' top `n`, in
#'   `a`'s order, joined by ", "), in the order of `a`'s topics; `total`, the
#'   sum of the aligned distances; and `measure`. `print()` shows the
#'   alignment and `plot()` draws the distance matrix with the aligned pairs
#'   marked.
#' @seealso [align_topics()] to reorder one fit's topics to match another's.
#' @examples
#' x <- brown_dtm[1:600, ]
#' set.seed(1)
#' a <- lda_online(x, k = 4)
#' set.seed(2)
#' b <- lda_online(x, k = 4)
#' compared <- compare_topics(a, b)
#' compared
#' plot(compared)
#' @export
compare_topics <- function(a, b, measure = c("hellinger", "jensen_shannon", "cosine"),
                           n = 10, threads = NULL) {
  check_fit(a, "a")
  check_fit(b, "b")
  measure <- choice_arg(measure, c("hellinger", "jensen_shannon", "cosine"),
                        "measure")
  n <- whole_number_arg(n, "n")
  distance <- topic_distances(a$topic_word, b$topic_word, measure,
                              threads_arg(threads))
  matched <- least_cost_assignment(distance)
  pairs <- which(!is.na(matched))
  top_a <- top_terms(a, n)
  top_b <- top_terms(b, n)
  shared <- vapply(pairs, function(i) {
    paste(intersect(top_a[, i], top_b[, matched[i]]), collapse = ", ")
  }, character(1))
  alignment <- data.frame(
    topic_a = rownames(distance)[pairs],
    topic_b = colnames(distance)[matched[pairs]],
    distance = distance[cbind(pairs, matched[pairs])],
    shared_terms = shared,
    stringsAsFactors = FALSE
  )
  structure(list(distance = distance, alignment = alignment,
                 total = sum(alignment$distance), measure = measure),
            class = "borvik_tane_topic_comparison")
}

# The topics of p x topics of q matrix of distances between the rows of two
# topic-term probability matrices, over the union of their terms (natively,
# on `threads` threads).
topic_distances <- function(p, q, measure, threads = default_threads()) {
  vocabulary <- union(colnames(p), colnames(q))
  # terms x topics, on the whole vocabulary, for the native loop.
  on_vocabulary <- function(m) {
    full <- matrix(0, length(vocabulary), nrow(m))
    full[match(colnames(m), vocabulary), ] <- t(m)
    full
  }
  distance <- topic_distances_routine(on_vocabulary(p), on_vocabulary(q),
                                      measure, threads)
  dimnames(distance) <- list(rownames(p), rownames(q))
  distance
}

#' @export
print.borvik_tane_topic_comparison <- function(x, ...) {
  size <- dim(x$distance)
  cat(sprintf("Topics of a (%d) aligned to topics of b (%d) by %s distance: total %s\n",
              size[1L], size[2L], x$measure, format(x$total, digits = 4)))
  shown <- x$alignment
  long <- nchar(shown$shared_terms) > 50L
  shown$shared_terms[long] <- paste0(substr(shown$shared_terms[long], 1L, 47L), "...")
  print(shown, row.names = FALSE, digits = 3, right = FALSE, ...)
  unmatched <- list(a = setdiff(rownames(x$distance), shown$topic_a),
                    b = setdiff(colnames(x$distance), shown$topic_b))
  for (side in names(unmatched)) {
    if (length(unmatched[[side]]) > 0L) {
      cat(sprintf("Without a partner in %s: %s\n", side,
                  paste(unmatched[[side]], collapse = ", ")))
    }
  }
  invisible(x)
}

#' @rdname compare_topics
#' @param x For `plot()`: the result of `compare_topics()`.
#' @param col For `plot()`: the colours of the distance scale, from 0 to 1
#'   (by default, the darker the closer).
#' @param ... For `plot()`: further arguments passed to [graphics::image()].
#' @export
plot.borvik_tane_topic_comparison <- function(x, col = grDevices::hcl.colors(32, "Blues 3"),
                                              ...) {
  distance <- x$distance
  rows <- seq_len(nrow(distance))
  columns <- seq_len(ncol(distance))
  graphics::image(rows, columns, distance, zlim = c(0, 1), col = col,
                  axes = FALSE, xlab = "topics of a", ylab = "topics of b",
                  main = sprintf("%s distance, aligned pairs marked", x$measure),
                  ...)
  graphics::axis(1, rows, rownames(distance), las = 2, cex.axis = 0.7)
  graphics::axis(2, columns, colnames(distance), las = 1, cex.axis = 0.7)
  graphics::points(match(x$alignment$topic_a, rownames(distance)),
                   match(x$alignment$topic_b, colnames(distance)), pch = 4)
  invisible(x)
}

#' Reorder a fit's topics to match another fit's
#'
#' Aligns the topics of `b` to those of `to` as [compare_topics()] does, and
#' returns `b` with its topics reordered: its topic 1 is the topic aligned to
#' `to`'s topic 1, and so on; topics of `b` left without a partner (when `b`
#' has more topics than `to`) come last, in their old order. The topics keep
#' the labels `topic1`, `topic2`, ... by position. Nothing else of the fit
#' changes: its predictions, perplexity and bound are those of `b`.
#'
#' @param b The fit whose topics are reordered.
#' @param to The fit whose topic order is matched.
#' @param measure The distance, as in [compare_topics()].
#' @param threads Number of threads for the distances, as in
#'   [compare_topics()].
#' @return `b` with its topics (the rows of `lambda` and `topic_word`, the
#'   columns of `gamma` and `doc_topic`) reordered.
#' @examples
#' x <- brown_dtm[1:600, ]
#' set.seed(1)
#' a <- lda_online(x, k = 4)
#' set.seed(2)
#' b <- align_topics(lda_online(x, k = 4), to = a)
#' compare_topics(a, b)$alignment
#' @export
align_topics <- function(b, to, measure = c("hellinger", "jensen_shannon", "cosine"),
                         threads = NULL) {
  check_fit(b, "b")
  check_fit(to, "to")
  measure <- choice_arg(measure, c("hellinger", "jensen_shannon", "cosine"),
                        "measure")
  matched <- least_cost_assignment(
    topic_distances(to$topic_word, b$topic_word, measure, threads_arg(threads)))
  order <- c(matched[!is.na(matched)], setdiff(seq_len(nrow(b$lambda)), matched))
  reorder_topics(b, order)
}

# The fit with topic order[i] as its topic i, labelled by position.
reorder_topics <- function(fit, order) {
  labels <- rownames(fit$lambda)
  for (name in c("lambda", "topic_word")) {
    fit[[name]] <- fit[[name]][order, , drop = FALSE]
    rownames(fit[[name]]) <- labels
  }
  for (name in intersect(c("gamma", "doc_topic"), names(fit))) {
    if (is.null(fit[[name]])) next
    fit[[name]] <- fit[[name]][, order, drop = FALSE]
    colnames(fit[[name]]) <- labels
  }
  fit
}
