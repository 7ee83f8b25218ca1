# Tidy views of a fit, in tidytext's conventions for topic models, and the
# export to LDAvis.

#' @importFrom generics tidy
#' @export
generics::tidy

#' @importFrom generics augment
#' @export
generics::augment

#' @importFrom generics glance
#' @export
generics::glance

#' Tidy a fit: topics, documents and summary as data frames
#'
#' Methods for the generics of the \pkg{generics} package (which \pkg{broom}
#' and \pkg{tidytext} re-export), following tidytext's conventions for
#' topic models, so that code written for a tidytext workflow on a
#' topicmodels fit works on an [lda_online()] fit.
#'
#' * `tidy(x, matrix = "beta")`: one row per (topic, term), columns `topic`
#'   (integer), `term` and `beta`, the term's probability in the topic (the
#'   fit's `topic_word`), topics varying fastest.
#' * `tidy(x, matrix = "gamma")`: one row per (document, topic), columns
#'   `document`, `topic` (integer) and `gamma`, the topic's share of the
#'   document (the fit's `doc_topic`), documents varying fastest.
#' * `augment(x, data)`: `data` with a column `.topic` added, the most likely
#'   topic of each (document, term) pair: the topic \eqn{k} with the largest
#'   \eqn{E[\log\theta_{dk}] + E[\log\beta_{kw}]}{E[log theta_dk] + E[log
#'   beta_kw]}, the topic whose share of the word is largest in the
#'   document's fitted variational distribution. Pairs whose document or term
#'   the fit does not know get `NA`. With `type = "token"`, one row per
#'   token instead: each pair's row repeated as many times as its count (the
#'   column `count`, or `n` as tidytext's `count()` names it, which is then
#'   left out; without one, each row is one token), with its most likely
#'   topic, which the tokens of one pair share.
#' * `glance(x)`: one row: the number of topics, documents, terms and words,
#'   the settings, the number of minibatch `updates` the schedule made
#'   (`passes * ceiling(documents / batch_size)`), the number of
#'   `dead_topics` (topics given under 0.5% of the words) and the smallest
#'   and largest topic's share of the words; `bound`, the training
#'   documents' variational bound ([logLik()][logLik.lda_online]), and
#'   `perplexity`, the perplexity per word by the bound's document terms
#'   (`perplexity(x, training counts, method = "bound")`), both `NA` for a
#'   fit that holds no bound (from a stream or [lda_update()]).
#'
#' The results are tibbles when the \pkg{tibble} package is installed, and
#' data frames otherwise.
#'
#' @param x A fit from [lda_online()].
#' @param matrix `"beta"` for the topics' term probabilities or `"gamma"`
#'   for the documents' topic proportions.
#' @param log For `matrix = "beta"`: give the natural logarithm of the
#'   probability instead.
#' @param data For `augment()`: the (document, term) pairs, as a data frame
#'   with a document column (`document` or `doc`) and a `term` column (other
#'   columns, such as a count, are kept), or document-term counts in any
#'   other form that [lda_online()] takes, which are turned into a data frame
#'   of `document`, `term` and `count`.
#' @param type For `augment()`: `"pair"`, one row per row of `data`, or
#'   `"token"`, one row per token.
#' @param ... Not used.
#' @return A tibble or data frame (see Details).
#' @seealso [as_ldavis()] for LDAvis; [terms.lda_online()] for each topic's
#'   top terms.
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:300, ], k = 4)
#' beta <- tidy(fit)
#' head(beta[order(beta$topic, -beta$beta), ])
#' head(tidy(fit, matrix = "gamma"))
#' glance(fit)
#'
#' words <- data.frame(document = c("ca01.1", "ca01.1", "ca02.3"),
#'                     term = c("jury", "election", "jury"))
#' augment(fit, words)
#' augment(fit, brown_dtm[1:2, ], type = "token")
#' @name tidy.lda_online
NULL

#' @rdname tidy.lda_online
#' @export
tidy.lda_online <- function(x, matrix = c("beta", "gamma"), log = FALSE, ...) {
  matrix <- match.arg(matrix)
  if (!isTRUE(log) && !isFALSE(log)) {
    input_error("`log` must be TRUE or FALSE, not %s.", shown_value(log))
  }
  if (matrix == "beta") {
    beta <- x$topic_word
    table <- data.frame(
      topic = rep(seq_len(nrow(beta)), times = ncol(beta)),
      term = rep(colnames(beta), each = nrow(beta)),
      beta = if (log) as.vector(log(beta)) else as.vector(beta),
      stringsAsFactors = FALSE
    )
  } else {
    gamma <- x$doc_topic
    table <- data.frame(
      document = rep(rownames(gamma), times = ncol(gamma)),
      topic = rep(seq_len(ncol(gamma)), each = nrow(gamma)),
      gamma = as.vector(gamma),
      stringsAsFactors = FALSE
    )
  }
  as_tidy_table(table)
}

#' @rdname tidy.lda_online
#' @export
augment.lda_online <- function(x, data, type = c("pair", "token"), ...) {
  type <- choice_arg(type, c("pair", "token"), "type")
  if (missing(data)) {
    input_error("`data` must be given: the (document, term) pairs to assign topics to.")
  }
  data <- pairs_table(data)
  document <- match(as.character(data[[pair_columns(data)[1L]]]), rownames(x$gamma))
  term <- match(as.character(data[[pair_columns(data)[2L]]]), colnames(x$lambda))
  topic <- rep(NA_integer_, nrow(data))
  known <- which(!is.na(document) & !is.na(term))
  e_log_theta <- row_dirichlet_expectation(x$gamma)
  e_log_beta_t <- t(row_dirichlet_expectation(x$lambda))
  # In chunks of pairs, so that the pairs x topics work matrix stays small.
  chunk <- (seq_along(known) - 1L) %/% max(1, floor(2^22 / ncol(e_log_theta)))
  for (rows in split(known, chunk)) {
    topic[rows] <- max.col(e_log_theta[document[rows], , drop = FALSE] +
                             e_log_beta_t[term[rows], , drop = FALSE],
                           ties.method = "first")
  }
  data$.topic <- topic
  if (type == "token") data <- token_rows(data)
  as_tidy_table(data)
}

#' @rdname tidy.lda_online
#' @export
glance.lda_online <- function(x, ...) {
  settings <- x$settings
  shares <- topic_shares(x)
  documents <- nrow(x$gamma)
  as_tidy_table(data.frame(
    k = settings$k,
    documents = documents,
    terms = ncol(x$lambda),
    words = sum(x$doc_length),
    passes = settings$passes,
    batch_size = settings$batch_size,
    updates = settings$passes * ceiling(documents / settings$batch_size),
    tau0 = settings$tau0,
    kappa = settings$kappa,
    alpha = settings$alpha,
    eta = settings$eta,
    schedule = if (is.null(settings$schedule)) NA_character_ else settings$schedule,
    dead_topics = sum(shares < dead_share),
    min_topic_share = min(shares),
    max_topic_share = max(shares),
    bound_summary(x)
  ))
}

# E[log p] of each row of `parameters` taken as the parameters of a
# Dirichlet distribution.
row_dirichlet_expectation <- function(parameters) {
  digamma(parameters) - digamma(rowSums(parameters))
}

# augment()'s data: a data frame of (document, term) pairs as given, or
# counts in another form turned into one.
pairs_table <- function(data) {
  if (is.data.frame(data) && !anyNA(pair_columns(data))) {
    return(data)
  }
  if (is.data.frame(data)) {
    input_error("`data` as a data.frame needs a document column (`document` or `doc`) and a `term` column.")
  }
  counts <- count_matrix(data, "data")
  triplets <- Matrix::summary(counts)
  data.frame(document = rownames(counts)[triplets$i],
             term = colnames(counts)[triplets$j],
             count = triplets$x, stringsAsFactors = FALSE)
}

pair_columns <- function(data) {
  c(intersect(c("document", "doc"), names(data))[1L],
    intersect("term", names(data))[1L])
}

as_tidy_table <- function(table) {
  if (requireNamespace("tibble", quietly = TRUE)) tibble::as_tibble(table) else table
}

#' Export a fit to LDAvis
#'
#' Builds the JSON that LDAvis's interactive view reads, with
#' [LDAvis::createJSON()] from the fit's topic-word and document-topic
#' proportions, document lengths and term frequencies. Terms that never
#' occur in the training corpus are left out (LDAvis's relevance needs a
#' positive frequency), and each topic's probabilities are scaled back to
#' sum to 1 over the terms kept.
#'
#' \pkg{LDAvis} is suggested, not required: without it `as_ldavis()` stops
#' with an error that says how to install it.
#'
#' @param fit A fit from [lda_online()].
#' @param ... Passed to [LDAvis::createJSON()], such as `R` (terms shown per
#'   topic) or `reorder.topics`.
#' @return The JSON text, a character string; pass it to
#'   `LDAvis::serVis()` to view it.
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:300, ], k = 4)
#' if (requireNamespace("LDAvis", quietly = TRUE)) {
#'   json <- as_ldavis(fit, R = 10)
#'   substr(json, 1, 60)
#'   # LDAvis::serVis(json)  # opens the view in a browser
#' }
#' @export
as_ldavis <- function(fit, ...) {
  check_fit(fit)
  need_package("LDAvis", "as_ldavis()")
  seen <- fit$term_frequency > 0
  phi <- fit$topic_word[, seen, drop = FALSE]
  LDAvis::createJSON(
    phi = phi / rowSums(phi),
    theta = fit$doc_topic,
    doc.length = as.vector(fit$doc_length),
    vocab = colnames(phi),
    term.frequency = as.vector(fit$term_frequency[seen]),
    ...
  )
}

need_package <- function(package, what) {
  if (!requireNamespace(package, quietly = TRUE)) {
    stop(errorCondition(
      sprintf("%s needs the %s package, which is not installed: install it with install.packages(\"%s\").",
              what, package, package),
      class = "borvik_tane_missing_package", call = NULL
    ))
  }
  invisible(TRUE)
}
