# The registered routine through its one R-level caller,
# lda_online_routine(), with the settings a test does not name taken from
# routine_defaults. Settings are given by name. Every value reaches the
# routine as given (NULL and any other R object included), so that tests of
# the routine's own conversions can pass anything.
routine_defaults <- list(num_topics = 2L, num_passes = 1L, batch_size = 4L,
                         max_iter = 50L, tau0 = 1, kappa = 0.7, eta = 0.1,
                         alpha = 0.3)
lda_call <- function(doc_ids, term_ids, counts, ...) {
  settings <- routine_defaults
  given <- list(...)
  if (length(given) && (is.null(names(given)) || !all(nzchar(names(given))))) {
    stop("lda_call() takes its settings by name")
  }
  settings[names(given)] <- given  # keeps NULL values, unlike modifyList()
  do.call(borvik.tane:::lda_online_routine,
          c(list(doc_ids, term_ids, counts), settings), quote = TRUE)
}

# Ten documents over eight terms: a repeated (document, term) pair whose last
# count must win, a document with only zero counts, and triplets out of order.
fixture_corpus <- function() {
  d <- c(0, 0, 0, 1, 1, 2, 2, 2, 3, 4, 4, 5, 5, 6, 7, 7, 8, 8, 9, 9, 3, 0)
  t <- c(0, 1, 5, 1, 2, 2, 3, 7, 4, 4, 5, 6, 7, 0, 1, 6, 3, 4, 2, 3, 5, 5)
  n <- c(2, 1, 3, 4, 1, 2, 2, 1, 5, 1, 3, 2, 2, 6, 1, 1, 2, 3, 0, 0, 1, 7)
  list(doc_ids = as.integer(d), term_ids = as.integer(t),
       counts = as.integer(n))
}

with_seed_state <- function(state, code) {
  assign(".Random.seed", state, envir = globalenv())
  code
}

seed_after <- function(seed, code) {
  set.seed(seed)
  force(code)
  get(".Random.seed", envir = globalenv())
}

# The error, and what was written on R's error console while raising it.
error_and_console <- function(code) {
  err <- NULL
  console <- utils::capture.output(
    err <- tryCatch(code, error = identity),
    type = "message"
  )
  list(error = err, console = console)
}

# Triplets as compressed rows, laid out as the registered routine lays them
# out: documents by id, each document's terms in increasing id order, the
# last count of a repeated (document, term) pair winning, over as many
# terms as there are distinct term ids. For corpora whose document ids are
# 0 .. D-1.
rows_of_triplets <- function(doc_ids, term_ids, counts) {
  doc_ids <- as.integer(doc_ids)
  term_ids <- as.integer(term_ids)
  last <- !duplicated(cbind(doc_ids, term_ids), fromLast = TRUE)
  o <- order(doc_ids[last], term_ids[last])
  d <- doc_ids[last][o]
  list(doc_start = c(0L, cumsum(tabulate(d + 1L, length(unique(doc_ids))))),
       term_ids = term_ids[last][o], counts = as.double(counts[last][o]),
       num_terms = length(unique(term_ids)))
}

# The package's fit (lda_fit() from an empty model) of the routine's
# arguments and a thread count: list(Lambda, Gamma), as the routine returns.
threaded_fit <- function(doc_ids, term_ids, counts, num_topics, num_passes,
                         batch_size, max_iter, tau0, kappa, eta, alpha,
                         threads) {
  fit_of_rows(rows_of_triplets(doc_ids, term_ids, counts), num_topics,
              num_passes, batch_size, max_iter, tau0, kappa, eta, alpha, threads)
}

# The same fit of compressed rows made beforehand (rows_of_triplets()), so
# that a timed call is the native fit alone.
fit_of_rows <- function(rows, num_topics, num_passes, batch_size, max_iter,
                        tau0, kappa, eta, alpha, threads) {
  settings <- list(num_topics = num_topics, passes = num_passes,
                   batch_size = batch_size, max_iter = max_iter, tau0 = tau0,
                   kappa = kappa, eta = eta, alpha = alpha, threads = threads,
                   total_docs = NA_real_, seed = NA_real_, first_batch = 0L,
                   callback_every = 0L, gamma = NULL)
  fit <- borvik.tane:::lda_fit(rows$doc_start, rows$term_ids, rows$counts,
                               rows$num_terms, settings, NULL, NULL)
  list(Lambda = borvik.tane:::lda_model_lambda(fit$model)$Lambda,
       Gamma = fit$Gamma)
}

# A count matrix as (document, term, count) triplets for the registered
# routine, which sizes the model by the distinct ids: documents and terms
# without counts get one zero-count triplet each.
padded_triplets <- function(counts) {
  doc_ids <- counts@i
  term_ids <- rep.int(seq_len(ncol(counts)) - 1L, diff(counts@p))
  empty_docs <- setdiff(seq_len(nrow(counts)) - 1L, doc_ids)
  empty_terms <- setdiff(seq_len(ncol(counts)) - 1L, term_ids)
  list(doc_ids = c(doc_ids, empty_docs, rep.int(0L, length(empty_terms))),
       term_ids = c(term_ids, rep.int(0L, length(empty_docs)), empty_terms),
       counts = c(as.integer(counts@x),
                  rep.int(0L, length(empty_docs) + length(empty_terms))))
}
