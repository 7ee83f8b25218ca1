#' The documents most representative of each topic
#'
#' For each topic, the documents with the largest share of it, as stm's
#' `findThoughts()` finds them: the fit's own training documents (their
#' `doc_topic`), or, with `newdata`, documents whose topic proportions are
#' inferred as [predict.lda_online()] infers them.
#'
#' @param fit A fit from [lda_online()].
#' @param topic Indices or labels of the topics; by default all of them.
#' @param n Number of documents per topic (at most the number of
#'   documents).
#' @param newdata Document-term counts, in any form that [lda_online()]
#'   takes, or `NULL` for the fit's training documents.
#' @param threads Number of threads for the inference of `newdata`, or
#'   `NULL` for the default; the result does not depend on it.
#' @return A data frame (a tibble when \pkg{tibble} is installed) with `n`
#'   rows per topic, in the order of `topic`, the largest share first (ties
#'   in document order): `topic` (the label), `rank`, `document` (the
#'   document's name; its row number when the documents have no names),
#'   `row` (its row in `doc_topic` or `newdata`) and `share`, the topic's
#'   share of the document.
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:300, ], k = 4)
#' top_documents(fit, n = 3)
#' top_documents(fit, topic = "topic2", n = 3, newdata = brown_dtm[301:400, ])
#' @export
top_documents <- function(fit, topic = NULL, n = 10, newdata = NULL,
                          threads = NULL) {
  check_fit(fit)
  labels <- rownames(fit$topic_word)
  topic <- if (is.null(topic)) seq_along(labels) else topic_indices(topic, labels, "topic")
  n <- whole_number_arg(n, "n")
  shares <- if (is.null(newdata)) {
    training_shares(fit)
  } else {
    inferred_shares(fit, newdata, threads = threads)
  }
  n <- min(n, nrow(shares))
  documents <- rownames(shares)
  if (is.null(documents)) documents <- as.character(seq_len(nrow(shares)))
  ranked <- lapply(topic, function(k) {
    rows <- order(shares[, k], decreasing = TRUE)[seq_len(n)]
    data.frame(topic = labels[k], rank = seq_len(n), document = documents[rows],
               row = rows, share = shares[rows, k], stringsAsFactors = FALSE)
  })
  as_tidy_table(do.call(rbind, ranked))
}

# The training documents' topic proportions, or an error for a fit that
# kept none.
training_shares <- function(fit) {
  kept_doc_topic(fit, "top_documents() without `newdata`")
}
