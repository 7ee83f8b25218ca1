#' Top terms of each topic
#'
#' Ranks each topic's terms, by default by their probability in the topic
#' (`type = "probability"`). With `type = "relevance"`, or `lambda` below 1,
#' they are ranked by relevance (Sievert and Shirley, 2014, as in LDAvis):
#' \eqn{\lambda \log \phi_{kw} + (1 - \lambda) \log(\phi_{kw} / p_w)}{lambda
#' log(phi_kw) + (1 - lambda) log(phi_kw / p_w)}, where \eqn{\phi_{kw}}{phi_kw}
#' is the term's probability in the topic (`topic_word`) and \eqn{p_w}{p_w}
#' its share of all words of the training corpus. Smaller `lambda` favours
#' terms that are frequent in the topic but rare elsewhere; Sievert and
#' Shirley found `lambda = 0.6` easiest to read. Terms that never occur in
#' the training corpus are ranked last when `lambda < 1`.
#'
#' The other rankings, where \eqn{\phi_{kw}}{phi_kw} and \eqn{p_w}{p_w} are
#' as above:
#' * `"exclusivity"`: the topic's share of the term's probability summed
#'   over the topics, \eqn{\phi_{kw} / \sum_j \phi_{jw}}{phi_kw / sum_j
#'   phi_jw}.
#' * `"frex"` (Bischof and Airoldi, 2012; Roberts, Stewart and Airoldi,
#'   2016, as stm's `labelTopics()`): the weighted harmonic mean of the
#'   term's ECDF within the topic by exclusivity and by probability,
#'   \eqn{1 / (w / F_E + (1 - w) / F_\phi)}{1 / (w / F_E + (1 - w) / F_phi)},
#'   \eqn{w}{w} being `weight`; the ECDF of a term is the share of the
#'   topic's terms whose value is at most its own. Ranks terms both
#'   frequent in the topic and exclusive to it.
#' * `"lift"`: \eqn{\phi_{kw} / p_w}{phi_kw / p_w}, which favours rare
#'   terms; terms that never occur in the training corpus are ranked last.
#'
#' Ties are ranked in the fit's term order.
#'
#' @param x A fit from [lda_online()].
#' @param n Number of terms per topic (at most the number of terms).
#' @param lambda For relevance: the weight of the probability against the
#'   lift, in \[0, 1\]; 1 ranks by probability alone. Given without `type`,
#'   a `lambda` below 1 ranks by relevance; with `type = "relevance"` it
#'   defaults to 0.6. Other rankings refuse it.
#' @param type The ranking: `"probability"`, `"relevance"`, `"frex"`,
#'   `"lift"` or `"exclusivity"`.
#' @param weight For FREX: the weight of exclusivity against frequency, in
#'   \[0, 1\] (0.5, as in stm, by default). Other rankings refuse it.
#' @param ... Not used: any argument here is an error (most likely a
#'   misspelt `n` or `lambda`).
#' @return A character matrix with `n` rows (rank 1 first) and one column per
#'   topic, named by the topic labels.
#' @references Sievert, C. and Shirley, K. (2014). LDAvis: A method for
#'   visualizing and interpreting topics. *Proceedings of the Workshop on
#'   Interactive Language Learning, Visualization, and Interfaces*, 63--70.
#'
#'   Bischof, J. M. and Airoldi, E. M. (2012). Summarizing topical content
#'   with word frequency and exclusivity. *Proceedings of the 29th
#'   International Conference on Machine Learning*, 201--208.
#'
#'   Roberts, M. E., Stewart, B. M. and Airoldi, E. M. (2016). A model of
#'   text for experimentation in the social sciences. *Journal of the
#'   American Statistical Association*, 111(515), 988--1003.
#' @seealso [labels()][labels.lda_online] for short topic labels.
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:100, ], k = 5, passes = 1)
#' terms(fit, 5)
#' terms(fit, 5, lambda = 0.6)
#' terms(fit, 5, type = "frex")
#' terms(fit, 5, type = "lift")
#' @importFrom stats terms
#' @export
terms.lda_online <- function(x, n = 10, lambda = 1,
                             type = c("probability", "relevance", "frex",
                                      "lift", "exclusivity"),
                             weight = 0.5, ...) {
  check_fit(x, "x")
  check_unused_args(..., method = "terms() on a fit",
                    formals = c("n", "lambda", "type", "weight"))
  ranking <- term_ranking(type, lambda, weight, !missing(type),
                          !missing(lambda), !missing(weight))
  top_terms(x, n, ranking$lambda, ranking$type, weight)
}

# terms() of a fit already checked. Relevance at lambda = 1 is the
# probability, the ranking of print(), plot() and coherence().
top_terms <- function(x, n, lambda = 1, type = "relevance", weight = 0.5) {
  if (ncol(x$topic_word) == 0L) {
    input_error("The fit has no terms yet: it is a checkpoint of a stream from before its first chunk. Go on with lda_update(fit, <the stream>) first.")
  }
  n <- min(whole_number_arg(n, "n"), ncol(x$topic_word))
  scores <- ranked_term_scores(x, type, lambda, weight)
  top <- apply(scores, 1L, function(score) order(score, decreasing = TRUE)[seq_len(n)])
  top <- matrix(colnames(x$topic_word)[top], nrow = n)
  colnames(top) <- rownames(x$topic_word)
  top
}

# topics x terms matrix by which terms are ranked within each topic.
term_scores <- function(x, lambda) {
  proportion_arg(lambda, "lambda")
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

# Each topic's share of the corpus's words: from the documents' topic
# parameters above the prior (gamma less alpha, each document's expected
# words per topic) when the kept documents are all the fit was made from,
# or else (a stream that kept none, or an update, which keeps only its own
# documents) from lambda, whose rows hold each topic's expected words
# (scaled) above the prior, learnt over every call. Not from the topic
# proportions times the lengths: those give a topic with no words a share
# of the prior's, about 1 / (length + k) with alpha = 1, above the 0.5% that
# makes a topic dead for documents of under 200 words.
topic_shares <- function(x) {
  words <- if (kept_documents_are_fit(x)) {
    alpha <- rep_len(x$settings$alpha, ncol(x$gamma))
    pmax(colSums(x$gamma) - nrow(x$gamma) * alpha, 0)
  } else {
    pmax(rowSums(x$lambda) - eta_row_sums(x), 0)
  }
  words / sum(words)
}

# Whether the documents a fit kept are all those it was made from: a fit of
# one call that kept its documents' topics, whose words are all the words it
# counted (a checkpoint may hold the topics of a chunk not yet counted).
kept_documents_are_fit <- function(x) {
  !is.null(x$doc_topic) && (is.null(x$history) || nrow(x$history) == 1L) &&
    isTRUE(all.equal(sum(x$doc_length), sum(x$term_frequency)))
}

# The documents and words the whole fit was made from: those of every call
# (each call's counted once, however many passes it made), as its history
# records them, or its kept documents for a fit without a history.
fit_size <- function(x) {
  if (!is.null(x$history)) {
    return(c(documents = sum(x$history$documents),
             words = sum(x$history$words)))
  }
  c(documents = as.double(NROW(x$gamma)), words = sum(x$doc_length))
}

#' Print an online LDA fit
#'
#' Shows the corpus size, the settings, and each topic's share of the words
#' with its top terms. A dead topic, one given under 0.5% of the words, is
#' flagged "dead", and a line below counts them. The sizes are the whole
#' fit's, as [glance()][tidy.lda_online] counts them: the documents and
#' words of every call that made it.
#'
#' @param x A fit from [lda_online()].
#' @param n Number of top terms shown per topic.
#' @param ... Not used: an argument here is disregarded with a warning, as
#'   base R's [chkDots()] does.
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' print(lda_online(brown_dtm[1:100, ], k = 5, passes = 1), n = 5)
#' @export
print.lda_online <- function(x, n = 8, ...) {
  check_fit(x, "x")
  check_unused_args(..., method = "print() of a fit", formals = "n",
                    action = "warning")
  settings <- x$settings
  size <- fit_size(x)
  top <- top_terms(x, n)
  cat(sprintf(
    "Online LDA topic model: %d topics, %s documents, %s terms, %s words\n",
    settings$k, format_count(size[["documents"]]), format_count(ncol(x$lambda)),
    format_count(size[["words"]])
  ))
  # The settings the fit check reads; others a user added are not shown.
  known <- c("passes", "batch_size", "max_iter", "tau0", "kappa", "eta",
             "alpha", "schedule", "method")
  shown <- vapply(settings[intersect(names(settings), known)], shown_setting,
                  character(1))
  cat("Settings:", paste(names(shown), shown, sep = " = ", collapse = ", "),
      "\n")
  cat("Top terms (share of words):\n")
  share <- topic_shares(x)
  dead <- share < dead_share
  shares <- sprintf("%.0f%%%s", 100 * share, ifelse(dead, ", dead", ""))
  labels <- format(paste0(colnames(top), " (", shares, "):"))
  cat(paste(labels, apply(top, 2L, paste, collapse = ", ")), sep = "\n")
  if (any(dead)) {
    cat(sprintf("%d of %d topics are dead (under 0.5%% of the words): see ?lda_online, Schedules and defaults.\n",
                sum(dead), length(dead)))
  }
  invisible(x)
}

#' Summary of an online LDA fit
#'
#' The whole fit at a glance: one row of its sizes and settings as
#' [glance()][tidy.lda_online] gives it (documents and words of every call
#' that made the fit, and all its minibatch updates), its `history` (one row
#' per call) and each topic's top terms.
#'
#' @param object A fit from [lda_online()] or [lda_update()].
#' @param n Number of top terms per topic.
#' @param x A summary from `summary()`.
#' @param ... Not used: an argument here is disregarded with a warning.
#' @return `summary()`: an object of class `"summary.lda_online"`, a list of
#'   `overview` (a one-row data frame), `history` and `terms` (a character
#'   matrix, one column per topic). Its `print()` method returns it
#'   invisibly.
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:100, ], k = 3, passes = 2)
#' summary(fit, n = 4)
#' @export
summary.lda_online <- function(object, n = 5, ...) {
  check_fit(object, "object")
  check_unused_args(..., method = "summary() of a fit", formals = "n",
                    action = "warning")
  structure(list(overview = fit_overview(object), history = object$history,
                 terms = top_terms(object, n)),
            class = "summary.lda_online")
}

#' @rdname summary.lda_online
#' @export
print.summary.lda_online <- function(x, ...) {
  overview <- x$overview
  cat(sprintf(
    "Online LDA topic model: %d topics, %s documents, %s terms, %s words, %s minibatch updates (%s schedule, method %s), %d dead topics\n",
    overview$k, format_count(overview$documents), format_count(overview$terms),
    format_count(overview$words), format_count(overview$updates),
    overview$schedule, overview$method, overview$dead_topics
  ))
  if (!is.null(x$history)) {
    cat("Calls that made the fit:\n")
    print(x$history, row.names = FALSE)
  }
  cat("Top terms:\n")
  print(noquote(x$terms))
  invisible(x)
}

format_count <- function(n) {
  format(n, big.mark = ",", scientific = FALSE, trim = TRUE)
}

#' Plot the top terms of each topic
#'
#' Draws one panel per topic, with the topic's top terms as horizontal bars
#' of their probability in the topic, the most probable uppermost. The terms
#' are chosen by the ranking `lambda` gives ([terms.lda_online()]) and drawn
#' in order of their probability, so the bars are always in order (with
#' `lambda < 1` a term that ranks higher by relevance may be drawn lower).
#' Panel titles give each topic's share of the corpus's words, and flag a
#' dead topic (under 0.5% of the words). Base graphics; the
#' graphical parameters are restored afterwards.
#'
#' Any number of topics can be shown: they are drawn `per_page` panels to a
#' page, over as many pages as they need (on an interactive device, with a
#' prompt before each new page when `ask` is `TRUE`). A device too small for
#' `per_page` panels is an error that says so.
#'
#' Term names are drawn as they can be displayed: names in another encoding
#' are converted to UTF-8, bytes that are not valid UTF-8 are shown as
#' `<xx>`, control characters as spaces, and a name too long for the room
#' beside its bar (at most 45% of the panel's width) is cut short and ends in
#' `...`. The terms returned are the fit's own names.
#'
#' @param x A fit from [lda_online()].
#' @param topics Indices or labels of the topics to show; by default the
#'   first 12, with a message (of class `borvik_tane_topics_left_out`) when
#'   the fit has more.
#' @param n Number of terms per topic.
#' @param lambda Ranking by which the terms are chosen, as in
#'   [terms.lda_online()]; the bars always show the probability.
#' @param col Bar colour.
#' @param per_page Largest number of panels on one page.
#' @param ask Whether to wait for the user before each new page; by default
#'   when the topics need more than one page and the device is interactive.
#' @param ... Further arguments passed to [graphics::barplot()] by name, for
#'   example `border`, `las`, `cex.names` or `xlim`. `height`, `names.arg`,
#'   `horiz` and `main` are set by `plot()` itself and are refused, as is an
#'   unnamed argument or one that looks like a misspelt argument of `plot()`.
#' @param type Given by name: `"topics"` (the default) draws the topics'
#'   top terms as above; `"trace"` draws the fit's `trace` instead (a fit made with
#'   `evaluate_every`, see [lda_online()]): the training bound per word
#'   against the pass, with the further arguments passed to [plot()] by name.
#'   The other arguments are then not used.
#' @return The character matrix of the terms shown, invisibly, each column
#'   from the top bar down; with `type = "trace"` the trace, invisibly.
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:100, ], k = 4, passes = 1)
#' plot(fit, n = 8)
#'
#' # The training bound per word after every second pass.
#' scored <- lda_online(brown_dtm[1:100, ], k = 4, passes = 6, evaluate_every = 2)
#' plot(scored, type = "trace")
#' @export
plot.lda_online <- function(x, topics = seq_len(min(x$settings$k, 12L)),
                            n = 10, lambda = 1, col = "steelblue",
                            per_page = 12,
                            ask = length(topics) > per_page &&
                              grDevices::dev.interactive(),
                            ..., type = c("topics", "trace")) {
  check_fit(x, "x")
  type <- choice_arg(type, c("topics", "trace"), "type")
  if (type == "trace") return(plot_trace(x, ...))
  tell_topics_left_out(missing(topics), x$settings$k)
  topics <- topic_indices(topics, rownames(x$topic_word))
  per_page <- whole_number_arg(per_page, "per_page")
  flag_arg(ask, "ask")
  top <- top_terms(x, n, lambda = lambda)[, topics, drop = FALSE]
  for (panel in seq_along(topics)) {
    probability <- x$topic_word[topics[panel], top[, panel]]
    top[, panel] <- top[order(probability, decreasing = TRUE), panel]
  }
  shares <- topic_shares(x)[topics]

  panels <- min(per_page, length(topics))
  columns <- ceiling(sqrt(panels))
  rows <- ceiling(panels / columns)
  old <- graphics::par(c("mfrow", "mai", "cex"))  # opens the device
  on.exit(graphics::par(old))
  graphics::par(mfrow = c(rows, columns))
  bars <- barplot_args(list(...), c("topics", "n", "lambda", "col",
                                    "per_page", "ask", "type"))
  if (ask) {
    old_ask <- grDevices::devAskNewPage(TRUE)
    on.exit(grDevices::devAskNewPage(old_ask), add = TRUE)
  }
  room <- panel_room(rows, columns, per_page)
  labels <- fitted_labels(displayable_text(top), room, bars$cex.names)
  dim(labels) <- dim(top)
  graphics::par(mai = c(0.3, max(graphics::strwidth(labels, units = "inches",
                                                     cex = bars$cex.names)) +
                          0.15, 0.35, 0.1))
  for (panel in seq_along(topics)) {
    topic <- topics[panel]
    probabilities <- x$topic_word[topic, top[, panel]]
    do.call(graphics::barplot, c(list(
      height = rev(probabilities), names.arg = rev(labels[, panel]),
      horiz = TRUE, col = col,
      main = sprintf("%s (%.0f%%%s)", rownames(x$topic_word)[topic],
                     100 * shares[panel],
                     if (shares[panel] < dead_share) ", dead" else "")
    ), bars))
  }
  invisible(top)
}

# plot(type = "trace"): the fit's scores against the passes, one point per
# score, joined. Further arguments go to plot() by name. Returns the trace.
plot_trace <- function(x, ...) {
  trace <- x$trace
  if (is.null(trace)) {
    input_error("The fit has no trace of scores: fit it with `evaluate_every` (for example evaluate_every = 1) to record one, then plot(fit, type = \"trace\").")
  }
  dots <- list(...)
  if (length(dots) > 0L && (is.null(names(dots)) || any(names(dots) == ""))) {
    input_error("plot(type = \"trace\") passes its further arguments to plot() by name: name each of them.")
  }
  defaults <- list(type = "b", pch = 19, xlab = "pass",
                   ylab = "bound per word", main = "Training bound")
  defaults <- defaults[setdiff(names(defaults), names(dots))]
  do.call(graphics::plot, c(list(x = trace$pass, y = trace$score),
                            defaults, dots))
  invisible(trace)
}

# plot()'s default draws the first 12 topics: a message says when that
# leaves some out, and how to see them.
tell_topics_left_out <- function(default, k) {
  if (default && k > 12L) {
    package_message(
      "borvik_tane_topics_left_out",
      "12 of the %d topics are drawn: give `topics =` (for example topics = 13:%d, or seq_len(%d) with `per_page`) to see the others.",
      k, k, k
    )
  }
}

topic_indices <- function(topics, labels, arg = "topics") {
  if (is.character(topics)) {
    unknown <- setdiff(topics, labels)
    if (length(unknown) > 0L) {
      input_error("`%s` names unknown topics: %s.", arg, quoted_list(unknown))
    }
    topics <- match(topics, labels)
  }
  if (!is.numeric(topics) || length(topics) == 0L || anyNA(topics) ||
      any(topics < 1 | topics > length(labels) | topics != round(topics))) {
    input_error("`%s` must be topic numbers between 1 and %d or topic labels.",
                arg, length(labels))
  }
  topics
}

# The arguments for barplot(): plot()'s own style, changed by the user's
# named arguments. Those plot() sets for every panel cannot be changed, and
# a name that is no argument of barplot() nor a graphical parameter but is
# close to one of plot()'s own is taken for a misspelling of it.
barplot_args <- function(dots, own) {
  given <- names(dots)
  if (length(dots) > 0L && (is.null(given) || any(given == ""))) {
    input_error("plot() on a fit passes its further arguments to barplot() by name: name each of them.")
  }
  fixed <- intersect(given, c("height", "names.arg", "horiz", "main"))
  if (length(fixed) > 0L) {
    input_error("plot() on a fit sets %s itself for every panel: leave %s out.",
                and_list(paste0("`", fixed, "`")),
                if (length(fixed) > 1L) "them" else "it")
  }
  known <- c(names(formals(graphics::barplot.default)),
             names(graphics::par()), "sub", "xlab", "ylab", "line", "outer")
  for (name in setdiff(given, known)) {
    meant <- meant_arg(name, own)
    if (!is.na(meant)) {
      input_error("`%s` is not an argument of plot() on a fit: did you mean `%s`?",
                  name, meant)
    }
  }
  utils::modifyList(list(las = 1, border = NA, cex.names = 0.8, cex.axis = 0.7),
                    as.list(dots))
}

# Inches beside the bars of a panel that labels may take, or an error when
# the device is too small for the panels of a page.
panel_room <- function(rows, columns, per_page) {
  size <- graphics::par("din")
  width <- size[1L] / columns
  height <- size[2L] / rows
  if (width < 1 || height < 1) {
    input_error(
      "The graphics device (%.1f x %.1f in) is too small for %d rows of %d panels: make it larger, or show fewer panels at once with a smaller `per_page` (now %d).",
      size[1L], size[2L], rows, columns, per_page
    )
  }
  0.45 * (width - 0.25)
}

# Text as a graphics device can draw it, in UTF-8: latin1 and native strings
# converted, bytes that are not valid UTF-8 (or marked "bytes") shown as <xx>,
# control characters as spaces.
displayable_text <- function(text) {
  shape <- attributes(text)[c("names", "dim", "dimnames")]
  text <- as.character(text)
  encoding <- Encoding(text)
  latin1 <- encoding == "latin1"
  text[latin1] <- iconv(text[latin1], "latin1", "UTF-8")
  native <- encoding == "unknown" & !l10n_info()[["UTF-8"]]
  text[native] <- iconv(text[native], "", "UTF-8", sub = "byte")
  as_utf8 <- !latin1 & !native
  bytes <- text[as_utf8]
  Encoding(bytes) <- "unknown"
  text[as_utf8] <- iconv(bytes, "UTF-8", "UTF-8", sub = "byte")
  text <- gsub("[[:cntrl:]]", " ", enc2utf8(text))
  attributes(text) <- shape[!vapply(shape, is.null, logical(1))]
  text
}

# Labels cut short, ending in "...", where wider than `inches` at size `cex`.
fitted_labels <- function(labels, inches, cex) {
  width <- function(text) {
    suppressWarnings(graphics::strwidth(text, units = "inches", cex = cex))
  }
  widths <- width(labels)
  for (i in which(widths > inches)) {
    keep <- max(1L, floor(nchar(labels[i]) * inches / widths[i]) - 1L)
    repeat {
      cut <- paste0(substr(labels[i], 1L, keep), "...")
      if (keep == 1L || width(cut) <= inches) break
      keep <- keep - 1L
    }
    labels[i] <- cut
  }
  labels
}
