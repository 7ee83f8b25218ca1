#' Top terms of each topic
#'
#' Ranks each topic's terms, by default by their probability in the topic.
#' With `lambda` below 1 they are ranked by relevance (Sievert and Shirley,
#' 2014, as in LDAvis):
#' \eqn{\lambda \log \phi_{kw} + (1 - \lambda) \log(\phi_{kw} / p_w)}{lambda
#' log(phi_kw) + (1 - lambda) log(phi_kw / p_w)}, where \eqn{\phi_{kw}}{phi_kw}
#' is the term's probability in the topic (`topic_word`) and \eqn{p_w}{p_w}
#' its share of all words of the training corpus. Smaller `lambda` favours
#' terms that are frequent in the topic but rare elsewhere; Sievert and
#' Shirley found `lambda = 0.6` easiest to read. Terms that never occur in
#' the training corpus are ranked last when `lambda < 1`.
#'
#' @param x A fit from [lda_online()].
#' @param n Number of terms per topic (at most the number of terms).
#' @param lambda Weight of the probability against the lift, in \[0, 1\];
#'   1 ranks by probability alone.
#' @param ... Not used.
#' @return A character matrix with `n` rows (rank 1 first) and one column per
#'   topic, named by the topic labels.
#' @references Sievert, C. and Shirley, K. (2014). LDAvis: A method for
#'   visualizing and interpreting topics. *Proceedings of the Workshop on
#'   Interactive Language Learning, Visualization, and Interfaces*, 63--70.
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:100, ], k = 5, passes = 1)
#' terms(fit, 5)
#' terms(fit, 5, lambda = 0.6)
#' @importFrom stats terms
#' @export
terms.lda_online <- function(x, n = 10, lambda = 1, ...) {
  n <- min(whole_number_arg(n, "n"), ncol(x$topic_word))
  scores <- term_scores(x, lambda)
  top <- apply(scores, 1L, function(score) order(score, decreasing = TRUE)[seq_len(n)])
  top <- matrix(colnames(x$topic_word)[top], nrow = n)
  colnames(top) <- rownames(x$topic_word)
  top
}

# topics x terms matrix by which terms are ranked within each topic.
term_scores <- function(x, lambda) {
  if (!is_number(lambda) || lambda < 0 || lambda > 1) {
    input_error("`lambda` must be a single number between 0 and 1, not %s.",
                shown_value(lambda))
  }
  if (lambda == 1) {
    return(x$topic_word)
  }
  share <- x$term_frequency / sum(x$term_frequency)
  log_phi <- log(x$topic_word)
  lift <- sweep(log_phi, 2L, log(share))
  scores <- lambda * log_phi + (1 - lambda) * lift
  scores[, share == 0] <- -Inf
  scores
}

# Each topic's share of the corpus's words.
topic_shares <- function(x) {
  words <- colSums(x$doc_topic * x$doc_length)
  words / sum(words)
}

#' Print an online LDA fit
#'
#' Shows the corpus size, the settings, and each topic's share of the words
#' with its top terms.
#'
#' @param x A fit from [lda_online()].
#' @param n Number of top terms shown per topic.
#' @param ... Not used.
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' print(lda_online(brown_dtm[1:100, ], k = 5, passes = 1), n = 5)
#' @export
print.lda_online <- function(x, n = 8, ...) {
  settings <- x$settings
  cat(sprintf(
    "Online LDA topic model: %d topics, %s documents, %s terms, %s words\n",
    settings$k, format_count(nrow(x$gamma)), format_count(ncol(x$lambda)),
    format_count(sum(x$doc_length))
  ))
  shown <- vapply(settings[-1L], format, character(1), digits = 4)
  cat("Settings:", paste(names(shown), shown, sep = " = ", collapse = ", "),
      "\n")
  cat("Top terms (share of words):\n")
  top <- terms(x, n)
  shares <- sprintf("%.0f%%", 100 * topic_shares(x))
  labels <- format(paste0(colnames(top), " (", shares, "):"))
  cat(paste(labels, apply(top, 2L, paste, collapse = ", ")), sep = "\n")
  invisible(x)
}

format_count <- function(n) {
  format(n, big.mark = ",", scientific = FALSE, trim = TRUE)
}

#' Plot the top terms of each topic
#'
#' Draws one panel per topic, with the topic's top terms as horizontal bars
#' of their probability in the topic, the top term uppermost. Panel titles
#' give each topic's share of the corpus's words. Base graphics; the
#' graphical parameters are restored afterwards.
#'
#' @param x A fit from [lda_online()].
#' @param topics Indices or labels of the topics to show; by default the
#'   first 12.
#' @param n Number of terms per topic.
#' @param lambda Ranking of the terms, as in [terms.lda_online()]; the bars
#'   always show the probability.
#' @param col Bar colour.
#' @param ... Further graphical parameters passed to [graphics::barplot()].
#' @return The character matrix of the terms shown, invisibly.
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:100, ], k = 4, passes = 1)
#' plot(fit, n = 8)
#' @export
plot.lda_online <- function(x, topics = seq_len(min(x$settings$k, 12L)),
                            n = 10, lambda = 1, col = "steelblue", ...) {
  labels <- rownames(x$topic_word)
  if (is.character(topics)) {
    unknown <- setdiff(topics, labels)
    if (length(unknown) > 0L) {
      input_error("`topics` names unknown topics: %s.", quoted_list(unknown))
    }
    topics <- match(topics, labels)
  }
  if (!is.numeric(topics) || length(topics) == 0L || anyNA(topics) ||
      any(topics < 1 | topics > length(labels) | topics != round(topics))) {
    input_error("`topics` must be topic numbers between 1 and %d or topic labels.",
                length(labels))
  }
  top <- terms(x, n, lambda = lambda)[, topics, drop = FALSE]
  shares <- topic_shares(x)[topics]

  columns <- ceiling(sqrt(length(topics)))
  rows <- ceiling(length(topics) / columns)
  # Room on the left for the longest term, in inches.
  label_width <- max(nchar(top)) * graphics::par("cin")[1L] * 0.8
  old <- graphics::par(mfrow = c(rows, columns),
                       mai = c(0.3, label_width + 0.15, 0.35, 0.1))
  on.exit(graphics::par(old))
  for (panel in seq_along(topics)) {
    topic <- topics[panel]
    probabilities <- x$topic_word[topic, top[, panel]]
    graphics::barplot(
      rev(probabilities), names.arg = rev(top[, panel]), horiz = TRUE,
      las = 1, col = col, border = NA, cex.names = 0.8, cex.axis = 0.7,
      main = sprintf("%s (%.0f%%)", labels[topic], 100 * shares[panel]),
      ...
    )
  }
  invisible(top)
}
