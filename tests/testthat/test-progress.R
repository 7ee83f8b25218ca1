# The progress bar of a fit: messages that suppressMessages() silences, off
# unless asked for outside interactive sessions, and no effect on the fit.

test_that("verbose shows the progress through messages and changes no bit", {
  A <- update_docs(1:40)
  quiet <- seeded(21, function() lda_online(A, k = 3, passes = 2, batch_size = 8,
                                             threads = 1))
  shown <- messages_of(
    loud <- seeded(21, function() lda_online(A, k = 3, passes = 2, batch_size = 8,
                                             threads = 1, verbose = TRUE)))
  expect_identical(loud$lambda, quiet$lambda)
  expect_identical(loud$gamma, quiet$gamma)
  text <- paste(shown, collapse = "")
  expect_match(text, "80 documents")  # two passes over 40
  expect_match(text, "Fitted")

  # The default fit here, the collapsed sweeps: a sweep counts its
  # documents as a pass does, and verbose first says what "auto" chose.
  quiet_default <- seeded(21, function() lda_online(A, k = 3, passes = 2, threads = 1))
  shown <- messages_of(
    loud_default <- seeded(21, function() lda_online(A, k = 3, passes = 2, threads = 1,
                                                     verbose = TRUE)))
  expect_identical(loud_default$lambda, quiet_default$lambda)
  expect_match(shown[1], "^method = \"auto\" chose \"cvb0\"")
  expect_match(paste(shown, collapse = ""), "Fitted 80 documents")

  # A stream's bar learns its total in the first pass.
  chunks <- list(update_docs(1:20), update_docs(21:40))
  streamed <- messages_of(
    lda_update(quiet, chunks, passes = 2, verbose = TRUE, threads = 1))
  expect_match(paste(streamed, collapse = ""), "80 documents")
})

test_that("no progress unless asked for, and suppressMessages() silences it", {
  A <- update_docs(1:30)
  fit <- seeded(22, function() lda_online(A, k = 3, schedule = "online",
                                          passes = 1, threads = 1))
  for (verbose in list(NULL, FALSE)) {
    expect_silent(lda_update(fit, A, verbose = verbose, threads = 1))
  }
  expect_silent(suppressMessages(lda_update(fit, A, verbose = TRUE, threads = 1)))
  expect_error(lda_update(fit, A, verbose = NA), "`verbose` must be TRUE, FALSE or NULL",
               class = "borvik_tane_input_error")
})
