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
