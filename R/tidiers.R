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
#' * `augment(x, data)` or `augment(x, newdata = )`: the (document, term)
#'   pairs with a column `.topic` added, the most likely topic of each pair:
#'   the topic \eqn{k} with the largest \eqn{E[\log\theta_{dk}] +
#'   E[\log\beta_{kw}]}{E[log theta_dk] + E[log beta_kw]}, the topic whose
#'   share of the word is largest in the document's variational
#'   distribution. Pairs whose term the fit does not know get `NA`, with a
#'   warning (of class `borvik_tane_unknown_pairs`). With `type = "token"`,
#'   one row per token instead: each pair's row repeated as many times as its
#'   count (the column `count`, or `n` as tidytext's `count()` names it,
#'   which is then left out; without one, each row is one token), with its
#'   most likely topic, which the tokens of one pair share.
#' * `glance(x)`: one row: the number of topics, the documents, terms and
#'   words of the whole fit (every call that made it, as its `history`
#'   records them: each call's documents counted once, however many passes
#'   it made), the settings (`alpha` the mean of a per-topic or learned
#'   alpha, `eta` the fit's scalar eta, `schedule` and `method`, `"vb"` or
#'   `"cvb0"`, the method that made it), the number of minibatch `updates` made in all
#'   (the fit's `updates`), the number of `dead_topics` (topics given under
#'   0.5% of the words), the smallest and largest topic's share of the
#'   words; `bound`, the training documents' variational bound
#'   ([logLik()][logLik.lda_online]), and `perplexity`, the perplexity per
#'   word by the bound's document terms (`perplexity(x, training counts,
#'   method = "bound")`), both `NA` for a fit that holds no bound (from a
#'   stream or [lda_update()]).
#'
#' @section The fit's documents and new ones:
#' A data frame given as `data` is read as tidytext reads it: (document,
#' term) pairs of the fit's own documents, each matched by its id to the
#' topic vector the fit kept for that document (`gamma`). Integer ids, as
#' tidytext's `tidy()` gives for a matrix without row names, match the
#' documents the fit named `doc1`, `doc2`, ... by their number. An id that
#' is not one of the fit's documents gets `NA` with a warning, and a table
#' of which no id is one is an error: a fit keeps no words, so new documents
#' are never guessed from their names. It keeps each document's length,
#' though: a document whose pairs count more words (in a `count` column)
#' than the fit's document of that id is another document under the same
#' id (held-out documents tidied on their own are numbered 1, 2, ... as
#' well), and its pairs get `NA` with a warning, or an error when that is so
#' of every document. A fit that kept no document topics (a
#' stream without `keep_doc_topic = TRUE`) cannot read such pairs and says
#' so, as does a checkpoint written before its fit reached some of its
#' documents (and so do `tidy(matrix = "gamma")` and `predict()` without `newdata`).
#'
#' New documents go in `newdata`, in any form [lda_online()] takes (a data
#' frame of pairs with a count column included): their topic vectors are
#' inferred first, as by [predict.lda_online()], whatever their names, and
#' the pairs are those of `newdata`'s table or of its non-zero counts.
#' Counts given as `data` in any form other than a data frame (a matrix, a
#' `dfm`, a tm matrix) are new documents in the same way: a matrix's rows
#' are not matched to the fit's documents by name. The topic vectors of the
#' fit's own documents inferred anew are the fixed point under the final
#' topics, as `predict()` gives it.
#'
#' The shares of the topics (in `glance()` and `print()`) come from the
#' documents' topic proportions when the documents the fit kept are all it
#' was made from, and otherwise (a stream without document topics, or after
#' [lda_update()], which keeps only its own documents) from `lambda`, whose
#' rows hold each topic's expected words, learnt over every call.
#'
#' The results are tibbles when the \pkg{tibble} package is installed, and
#' data frames otherwise.
#'
#' @param x A fit from [lda_online()].
#' @param matrix `"beta"` for the topics' term probabilities or `"gamma"`
#'   for the documents' topic proportions.
#' @param log For `matrix = "beta"`: give the natural logarithm of the
#'   probability instead.
#' @param data For `augment()`: (document, term) pairs of the fit's own
#'   documents, as a data frame with a document column (`document` or `doc`)
#'   and a `term` column (other columns, such as a count, are kept); or new
#'   documents as counts in any other form that [lda_online()] takes, turned
#'   into a data frame of `document`, `term` and `count` (see The fit's
#'   documents and new ones).
#' @param newdata For `augment()`: new documents, in any form that
#'   [lda_online()] takes, whose topics are inferred; give `data` or
#'   `newdata`, not both.
#' @param type For `augment()`: `"pair"`, one row per (document, term)
#'   pair, or `"token"`, one row per token.
#' @param ... Not used: for `augment()`, any argument here is an error (most
#'   likely a misspelt `newdata`).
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
#' # New documents: their topics are inferred first.
#' head(augment(fit, newdata = brown_dtm[301:302, ]))
#' augment(fit, brown_dtm[1:2, ], type = "token")
#' @name tidy.lda_online
NULL

#' @rdname tidy.lda_online
#' @export
tidy.lda_online <- function(x, matrix = c("beta", "gamma"), log = FALSE, ...) {
  check_fit(x, "x")
  matrix <- choice_arg(abbreviated_choice(matrix, c("beta", "gamma")),
                       c("beta", "gamma"), "matrix")
  flag_arg(log, "log")
  if (matrix == "beta") {
    beta <- x$topic_word
    table <- data.frame(
      topic = rep(seq_len(nrow(beta)), times = ncol(beta)),
      term = rep(colnames(beta), each = nrow(beta)),
      beta = if (log) as.vector(log(beta)) else as.vector(beta),
      stringsAsFactors = FALSE
    )
  } else {
    gamma <- kept_doc_topic(x, "tidy(matrix = \"gamma\")")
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
augment.lda_online <- function(x, data = NULL, newdata = NULL,
                               type = c("pair", "token"), ...) {
  check_fit(x, "x")
  check_unused_args(..., method = "augment() of a fit",
                    formals = c("data", "newdata", "type"))
  type <- choice_arg(type, c("pair", "token"), "type")
  if (!is.null(data) && !is.null(newdata)) {
    input_error("Give `data` (pairs of the fit's own documents) or `newdata` (new documents), not both.")
  }
  if (is.null(data) && is.null(newdata)) {
    input_error("`data` must be given: the (document, term) pairs of the fit's documents to assign topics to, or `newdata`: new documents, whose topics are inferred first.")
  }
  pairs <- if (!is.null(newdata)) {
    augment_new_documents(x, newdata, "newdata")
  } else if (!is.data.frame(data)) {
    augment_new_documents(x, data, "data")
  } else {
    augment_fit_documents(x, data)
  }
  if (type == "token") pairs <- token_rows(pairs)
  as_tidy_table(pairs)
}

# augment() of a table of (document, term) pairs of the fit's own documents,
# matched to the documents it kept by id.
augment_fit_documents <- function(x, data) {
  data <- pairs_table(data)
  kept_doc_topic(x, "augment() of (document, term) pairs of the fit's documents")
  repeated <- unique(rownames(x$gamma)[duplicated(rownames(x$gamma))])
  if (length(repeated) > 0L) {
    input_error(
      "The fit's documents have repeated names (%s), so pairs cannot be matched to them by id: give the documents unique row names when fitting, or give them as `newdata` to infer their topics.",
      quoted_list(repeated)
    )
  }
  columns <- pair_columns(data)
  ids <- data[[columns[1L]]]
  document <- fit_document_index(ids, rownames(x$gamma))
  distinct <- unique(as.character(ids))
  unknown <- unique(as.character(ids)[is.na(document)])
  if (length(distinct) > 0L && length(unknown) == length(distinct)) {
    input_error(
      "None of the %d documents of `data` is a document of the fit (its ids are such as %s, the fit's such as %s): a data frame given as `data` is read as (document, term) pairs of the fit's own documents. Give new documents as `newdata` to infer their topics.",
      length(distinct), quoted_list(utils::head(distinct, 3L)),
      quoted_list(utils::head(rownames(x$gamma), 3L))
    )
  }
  document <- without_longer_documents(data, document, x$doc_length)
  term <- match(as.character(data[[columns[2L]]]), colnames(x$lambda))
  warn_na_pairs(length(unknown), length(distinct), data[[columns[2L]]], term,
                "data")
  data$.topic <- pair_topic(x, x$gamma, document, term)
  data
}

# The rows of the fit's documents matched by `document`, NA for a document
# whose pairs in `data` count more words (in its `count` column) than the
# fit's document of that id has: it is another document under the same id
# (held-out documents tidied on their own are numbered 1, 2, ... too), to
# which the fit's topic vector does not belong. Said in a warning, or an
# error when no document is left.
without_longer_documents <- function(data, document, doc_length) {
  count <- data$count
  matched <- !is.na(document)
  if (!is.numeric(count) || !any(matched)) return(document)
  words <- rowsum(as.double(count[matched]), document[matched])
  rows <- as.integer(rownames(words))
  # NA counts say nothing of a document's length.
  longer <- rows[which(words[, 1L] > doc_length[rows] * (1 + 1e-9))]
  if (length(longer) == 0L) return(document)
  docs <- nrow(words)
  if (length(longer) == docs) {
    input_error(
      "The %d documents of `data` count more words than the fit's documents of their ids: they are other documents under the same ids, not the fit's. Give new documents as `newdata` to infer their topics.",
      docs)
  }
  package_warning(
    "borvik_tane_unknown_pairs",
    "%d of the %d documents of `data` %s more words than the fit's document of %s id (such as %s): %s not the fit's, and %s pairs get NA. Give new documents as `newdata` to infer their topics.",
    length(longer), docs, if (length(longer) == 1L) "counts" else "count",
    if (length(longer) == 1L) "its" else "their",
    quoted_list(utils::head(unique(as.character(data[[pair_columns(data)[1L]]][document %in% longer])), 3L)),
    if (length(longer) == 1L) "it is" else "they are",
    if (length(longer) == 1L) "its" else "their"
  )
  document[document %in% longer] <- NA_integer_
  document
}

# Rows of the fit's documents that the ids of `data` name: by name, or, when
# the fit's documents have the names doc1, doc2, ... given to rows without
# names and no id is such a name, integer ids (a tidy table of a matrix
# without row names numbers its rows) by row.
fit_document_index <- function(ids, names) {
  document <- match(as.character(ids), names)
  if (any(!is.na(document)) ||
      !identical(names, paste0("doc", seq_along(names)))) {
    return(document)
  }
  number <- suppressWarnings(as.numeric(as.character(ids)))
  if (anyNA(number) || any(number != round(number))) {
    return(document)
  }
  match(paste0("doc", format(number, scientific = FALSE, trim = TRUE)), names)
}

# augment() of new documents, in any form lda_online() takes: their topic
# vectors are inferred (as by predict()) and each (document, term) pair is
# assigned under them, whatever the documents' names.
augment_new_documents <- function(x, newdata, arg) {
  counts <- count_matrix(newdata, arg)
  on_fit <- counts_on_fit_terms(counts, x, arg)
  gamma <- infer_gamma(on_fit, x$lambda, x$settings$alpha, x$settings$max_iter)
  pairs <- if (is.data.frame(newdata)) pairs_table(newdata) else pairs_of(counts)
  columns <- pair_columns(pairs)
  document <- match(as.character(pairs[[columns[1L]]]), rownames(counts))
  term <- match(as.character(pairs[[columns[2L]]]), colnames(x$lambda))
  warn_na_pairs(0L, nrow(counts), pairs[[columns[2L]]], term, arg)
  pairs$.topic <- pair_topic(x, gamma, document, term)
  pairs
}

# A warning when some pairs get NA: of documents that are not the fit's, or
# terms it does not know.
warn_na_pairs <- function(unknown_docs, docs, terms, term_index, arg) {
  unknown_terms <- length(unique(terms[is.na(term_index)]))
  if (unknown_docs == 0L && unknown_terms == 0L) return(invisible())
  said <- c(
    if (unknown_docs > 0L) {
      sprintf("%d of the %d documents of `%s` %s of the fit", unknown_docs,
              docs, arg, if (unknown_docs == 1L) "is not a document" else "are not documents")
    },
    if (unknown_terms > 0L) {
      sprintf("%d of the %d terms of `%s` %s of the fit", unknown_terms,
              length(unique(terms)), arg,
              if (unknown_terms == 1L) "is not a term" else "are not terms")
    }
  )
  package_warning(
    "borvik_tane_unknown_pairs",
    "%s: their pairs get NA.%s", paste(said, collapse = ", and "),
    if (unknown_docs > 0L) " Give new documents as `newdata` to infer their topics." else ""
  )
}

# The most likely topic of each (document, term) pair, NA where either is
# unknown: the largest E[log theta_dk] + E[log beta_kw] under `gamma`.
pair_topic <- function(x, gamma, document, term) {
  topic <- rep(NA_integer_, length(document))
  known <- which(!is.na(document) & !is.na(term))
  e_log_theta <- row_dirichlet_expectation(gamma)
  e_log_beta_t <- t(row_dirichlet_expectation(x$lambda))
  # In chunks of pairs, so that the pairs x topics work matrix stays small.
  chunk <- (seq_along(known) - 1L) %/% max(1, floor(2^22 / ncol(e_log_theta)))
  for (rows in split(known, chunk)) {
    topic[rows] <- max.col(e_log_theta[document[rows], , drop = FALSE] +
                             e_log_beta_t[term[rows], , drop = FALSE],
                           ties.method = "first")
  }
  topic
}

#' @rdname tidy.lda_online
#' @export
glance.lda_online <- function(x, ...) {
  check_fit(x, "x")
  as_tidy_table(fit_overview(x))
}

# glance()'s row as a data frame, of a fit already checked.
fit_overview <- function(x) {
  settings <- x$settings
  shares <- topic_shares(x)
  size <- fit_size(x)
  data.frame(
    k = settings$k,
    documents = size[["documents"]],
    terms = ncol(x$lambda),
    words = size[["words"]],
    passes = settings$passes,
    batch_size = settings$batch_size,
    updates = as.double(x$updates),
    tau0 = settings$tau0,
    kappa = settings$kappa,
    alpha = mean(settings$alpha),
    eta = settings$eta,
    schedule = if (is.null(settings$schedule)) NA_character_ else settings$schedule,
    method = fit_method(settings),
    dead_topics = sum(shares < dead_share),
    min_topic_share = min(shares),
    max_topic_share = max(shares),
    bound_summary(x)
  )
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
  pairs_of(count_matrix(data, "data"))
}

# The (document, term, count) table of a count matrix's non-zero cells.
pairs_of <- function(counts) {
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
#' The view describes the whole fit: the term frequencies count the words
#' of every call that made it. LDAvis reads the documents only for each
#' topic's share of the words, so when the fit's kept documents are not all
#' it was made from (after [lda_update()], which keeps only its own
#' documents, or for a stream that kept none) the fit's words are passed as
#' one document whose topic proportions are the topics' shares learnt in
#' `lambda`, and the document lengths add up to the term frequencies.
#'
#' \pkg{LDAvis} is suggested, not required: without it `as_ldavis()` stops
#' with an error that says how to install it.
#'
#' @param fit A fit from [lda_online()].
#' @param ... Passed to [LDAvis::createJSON()], such as `R` (terms shown per
#'   topic) or `reorder.topics`. LDAvis's default layout needs at least 3
#'   topics: a fit of 2 needs an `mds.method` of the caller's, and a fit of
#'   1 is refused.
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
  inputs <- ldavis_inputs(fit)
  check_ldavis_topics(nrow(inputs$phi), "mds.method" %in% names(list(...)))
  need_package("LDAvis", "as_ldavis()")
  do.call(LDAvis::createJSON, c(inputs, list(...)))
}

# createJSON()'s description of the whole fit. Its term frequencies are
# those of every call; LDAvis reads the documents only for each topic's
# share of the words (the column sums of theta * doc.length), so when the
# kept documents are not all the fit was made from (after lda_update(), or
# a stream that kept none) the fit's words stand as one document with the
# whole fit's topic shares, and the sizes agree with the frequencies.
ldavis_inputs <- function(fit) {
  check_fit(fit)
  seen <- fit$term_frequency > 0
  if (!any(seen)) {
    input_error("The fit has counted no words yet (a checkpoint from before the end of its first pass): LDAvis needs term frequencies.")
  }
  phi <- fit$topic_word[, seen, drop = FALSE]
  frequency <- as.vector(fit$term_frequency[seen])
  if (kept_documents_are_fit(fit)) {
    theta <- fit$doc_topic
    doc_length <- as.vector(fit$doc_length)
  } else {
    theta <- matrix(topic_shares(fit), nrow = 1L,
                    dimnames = list("all documents", rownames(fit$lambda)))
    doc_length <- sum(frequency)
  }
  list(phi = phi / rowSums(phi), theta = theta, doc.length = doc_length,
       vocab = colnames(phi), term.frequency = frequency)
}

# LDAvis fails with a bare error on fewer than 3 topics: its default layout
# (classical scaling to 2 dimensions) needs 3, and one topic it cannot read
# at all.
check_ldavis_topics <- function(k, own_layout) {
  if (k >= 3L || (k == 2L && own_layout)) return(invisible())
  input_error(
    "LDAvis lays out at least 3 topics by default, and the fit has %d: %s",
    k, if (k == 1L) "it cannot show a single topic; fit more topics (`k`)." else
      "fit more topics (`k`), or give a layout of two topics of your own as `mds.method` (a function of the topics x terms matrix returning a 2-column matrix)."
  )
}

need_package <- function(package, what) {
  if (!requireNamespace(package, quietly = TRUE)) {
    missing_package_error(package, what)
  }
  invisible(TRUE)
}
