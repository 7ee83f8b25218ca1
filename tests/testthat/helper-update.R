# Fixtures for the tests of lda_update() and of streams: small slices of
# the Brown corpus, and seeded calls.

update_docs <- function(rows, terms = NULL) {
  x <- brown_dtm[rows, , drop = FALSE]
  if (!is.null(terms)) x <- x[, terms, drop = FALSE]
  x
}

# fun() with R's generator set to `seed` first.
seeded <- function(seed, fun) {
  set.seed(seed)
  fun()
}

# The column a term that no document used holds after `updates` blends,
# from its start values `start`, computed in R.
# A column added after `before` updates: carried in closed form through
# them, eta + (start - eta) * prod(1 - rho_t) with the product taken step by
# step, then blended as unused through the updates after them.
carried_in_closed_form <- function(start, before, updates, tau0, kappa, eta) {
  keep <- 1
  for (t in seq_len(before)) keep <- keep * (1 - (t + tau0)^(-kappa))
  l <- if (before > 0) eta + (start - eta) * keep else start
  for (t in seq_len(updates - before) + before) {
    rho <- (t + tau0)^(-kappa)
    l <- eta * rho + (1 - rho) * l
  }
  l
}

carried_column <- function(start, updates, tau0, kappa, eta) {
  l <- start
  for (t in seq_len(updates)) {
    rho <- (t + tau0)^(-kappa)
    l <- eta * rho + (1 - rho) * l
  }
  l
}

# A fresh folder under the session's temporary directory.
fresh_folder <- function() {
  dir <- tempfile("update")
  dir.create(dir)
  dir
}

# The messages `expr` gives, each muffled.
messages_of <- function(expr) {
  said <- character()
  withCallingHandlers(expr, message = function(m) {
    said <<- c(said, conditionMessage(m))
    invokeRestart("muffleMessage")
  })
  said
}

# Three overlapping chunks, for the tests of streams and checkpoints that
# do not hold together.

fault_chunks <- function() {
  list(update_docs(1:25, 1:400), update_docs(26:45, 100:600),
       update_docs(46:70, 1:600))
}
