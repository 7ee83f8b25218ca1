# Ordinary calls of the package's native entry points other than the
# registered routine, for the tests of their arguments and for
# tools/fuzz-entries.R: each entry is its R-level caller's name (R/native.R)
# and a named list of arguments that gives a result. Self-contained apart
# from the Matrix package, so that the fuzzer can source it.
native_entry_calls <- function() {
  d <- c(0, 0, 0, 1, 1, 2, 2, 2, 3, 4, 4, 5, 5, 6, 7, 7, 8, 8, 9, 9, 3)
  t <- c(0, 1, 5, 1, 2, 2, 3, 7, 4, 4, 5, 6, 7, 0, 1, 6, 3, 4, 2, 3, 5)
  n <- c(2, 1, 3, 4, 1, 2, 2, 1, 5, 1, 3, 2, 2, 6, 1, 1, 2, 3, 1, 1, 1)
  triplets <- list(doc_ids = as.integer(d), term_ids = as.integer(t),
                   counts = as.integer(n))
  docs <- Matrix::sparseMatrix(i = d + 1, j = t + 1, x = n, dims = c(10, 8))
  by_doc <- Matrix::t(docs)  # terms x documents: compressed by document
  lambda <- matrix(c(0.5, 1.5, 2, 0.25, 1, 3, 0.75, 1.25,
                     2.5, 0.5, 1, 1, 0.3, 0.7, 1.1, 2), nrow = 2, byrow = TRUE)
  half <- floor(by_doc@x / 2)
  list(
    lda_fit = list(
      doc_start = by_doc@p, term_ids = by_doc@i, counts = by_doc@x,
      num_terms = 8L, settings = fit_settings_list(), state = NULL,
      callback = NULL),
    lda_fit_from_lambda = list(
      doc_start = by_doc@p, term_ids = by_doc@i, counts = by_doc@x,
      num_terms = 8L, settings = fit_settings_list(total_docs = 10),
      state = list(lambda = lambda, updates = 3L), callback = NULL),
    lda_fit_collapsed = list(
      doc_start = by_doc@p, term_ids = by_doc@i, counts = by_doc@x,
      num_terms = 8L, settings = fit_settings_list(passes = 3L, method = "cvb0"),
      state = NULL, callback = NULL),
    lda_infer = list(
      doc_start = by_doc@p, term_ids = by_doc@i, counts = by_doc@x,
      lambda = lambda, alpha = 0.3, max_iter = 20L, score = "bound",
      threads = 2L),
    lda_complete = list(
      doc_start = by_doc@p, term_ids = by_doc@i, counts = by_doc@x - half,
      scored_start = by_doc@p, scored_term_ids = by_doc@i,
      scored_counts = half, lambda = lambda, alpha = 0.3, max_iter = 20L,
      threads = 2L),
    completion_split_routine = list(
      doc_start = by_doc@p, counts = by_doc@x, block_words = 4, threads = 2L),
    topic_coherence_routine = list(
      col_ptr = docs@p, row_idx = docs@i, num_docs = 10L,
      top_terms = matrix(c(0L, 1L, 5L, 2L, 3L, 4L), nrow = 3))
  )
}

# lda_fit()'s settings list with the given elements changed (NULL kept).
fit_settings_list <- function(...) {
  settings <- list(num_topics = 2L, passes = 1L, batch_size = 4L,
                   max_iter = 20L, tau0 = 1, kappa = 0.7, eta = 0.1,
                   alpha = 0.3, threads = 2L, total_docs = NA_real_,
                   seed = NA_real_, first_batch = 0L, callback_every = 0L,
                   gamma = NULL)
  changes <- list(...)
  settings[names(changes)] <- changes
  settings
}

# Calls entry `name` (a function of the package's namespace; lda_fit for
# lda_fit_from_lambda) with `args`. A fit's model (an external pointer) is
# given as its lambda and update count, so that results can be compared.
call_native_entry <- function(name, args) {
  ns <- asNamespace("borvik.tane")
  if (!startsWith(name, "lda_fit")) {
    return(do.call(get(name, envir = ns), args, quote = TRUE))
  }
  fit <- do.call(ns$lda_fit, args, quote = TRUE)
  fit$model <- ns$lda_model_lambda(fit$model)
  fit
}

# The same arguments with one or more replaced (by name).
with_args <- function(args, ...) {
  changes <- list(...)
  args[names(changes)] <- changes  # keeps NULL values
  args
}
