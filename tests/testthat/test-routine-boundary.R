# The registered routine as R sees it: registration, argument conversion,
# error conditions, the random-number scope and the console.

small_call <- function(...) {
  args <- list(doc_ids = c(0L, 1L, 1L), term_ids = c(0L, 0L, 1L),
               counts = c(1L, 2L, 1L))
  extra <- list(...)
  args[names(extra)] <- extra  # keeps NULL arguments, unlike modifyList()
  do.call(lda_call, args)
}

test_that("the .Call routine of eleven arguments is registered beside the package's own", {
  # .Call itself, not lda_online_routine(): what is checked here is the
  # registration, which refuses a call with the wrong number of arguments.
  routines <- getDLLRegisteredRoutines("borvik.tane")
  parameters <- vapply(routines$.Call, function(r) r$numParameters, 0L)
  expect_identical(parameters[order(names(parameters))],
                   c(`_borvik_tane_completion_split` = 4L,
                     `_borvik_tane_digamma_engine` = 2L,
                     `_borvik_tane_lda_complete` = 10L, `_borvik_tane_lda_fit` = 7L,
                     `_borvik_tane_lda_infer` = 8L, `_borvik_tane_lda_model_lambda` = 3L,
                     `_borvik_tane_lda_online_cpp` = 11L, `_borvik_tane_native_engine` = 2L,
                     `_borvik_tane_start_draws` = 2L,
                     `_borvik_tane_topic_coherence_cpp` = 4L,
                     `_borvik_tane_topic_distances` = 4L,
                     `_borvik_tane_topic_word_terms` = 2L))
  expect_length(routines$.C, 0)
  expect_length(routines$.External, 0)
  ten <- as.list(1:10)
  expect_error(do.call(.Call, c("_borvik_tane_lda_online_cpp", ten, PACKAGE = "borvik.tane")),
               "expecting 11")
  expect_error(do.call(.Call, c("_borvik_tane_lda_online_cpp", c(ten, 11, 12), PACKAGE = "borvik.tane")),
               "expecting 11")
})

test_that("bad arguments raise Rcpp's conversion errors and leave the seed alone", {
  cases <- list(
    list(args = list(num_topics = c(1L, 2L)), message = "Expecting a single value: [extent=2]."),
    list(args = list(num_topics = NULL), message = "Expecting a single value: [extent=0]."),
    list(args = list(batch_size = integer()), message = "Expecting a single value: [extent=0]."),
    list(args = list(kappa = "a"), message = "Not compatible with requested type: [type=character; target=double]."),
    list(args = list(max_iter = list(1)), message = "Not compatible with requested type: [type=list; target=integer]."),
    list(args = list(doc_ids = NULL), message = "Not compatible with requested type: [type=NULL; target=integer]."),
    list(args = list(doc_ids = c("0", "1", "1")), message = "Not compatible with requested type: [type=character; target=integer]."),
    list(args = list(counts = list(1L, 2L, 1L)), message = "Not compatible with requested type: [type=list; target=integer]."),
    # Converted from the last argument to the first: kappa is reported, not num_topics.
    list(args = list(num_topics = "a", kappa = "b"), message = "Not compatible with requested type: [type=character; target=double]."),
    list(args = list(doc_ids = NULL, num_passes = 1:3), message = "Expecting a single value: [extent=3].")
  )
  for (case in cases) {
    set.seed(1)
    before <- .Random.seed
    err <- tryCatch(do.call(small_call, case$args), error = identity)
    info <- deparse(case$args)
    expect_identical(conditionMessage(err), case$message, info = info)
    expect_identical(class(err), c("Rcpp::not_compatible", "C++Error", "error", "condition"), info = info)
    expect_identical(.Random.seed, before, info = info)
  }
})

test_that("scalars and vectors are coerced as R coerces them", {
  fit <- function(...) {
    set.seed(4)
    small_call(...)
  }
  expect_identical(fit(num_topics = 2.9), fit(num_topics = 2L))
  expect_identical(fit(num_topics = TRUE), fit(num_topics = 1L))
  expect_identical(fit(doc_ids = c(0, 1, 1), counts = c(1, 2, 1)), fit())
  expect_identical(fit(tau0 = 3L, eta = TRUE), fit(tau0 = 3, eta = 1))
  # NA is the most negative int: a size the library refuses.
  seen <- error_and_console(small_call(num_topics = NA_integer_))
  expect_identical(conditionMessage(seen$error), "Mat::init(): requested size is too large")
})

test_that("a successful fit writes nothing on either console", {
  out <- capture.output(msg <- capture.output(fit <- small_call(), type = "message"))
  expect_identical(out, character())
  expect_identical(msg, character())
})

test_that("every error is a C++Error condition carrying a call element", {
  err <- error_and_console(small_call(term_ids = c(0L, 0L, 5L)))$error
  expect_s3_class(err, "C++Error")
  expect_named(unclass(err), c("message", "call", "cppstack"))
})

test_that("an R error raised while coercing an argument leaves R consistent", {
  # Under warn = 2 R's coercion warning is an error raised from inside the
  # routine. R must come out of it as from any other error: later fits
  # follow set.seed() and store their draws back into .Random.seed.
  old <- options(warn = 2)
  on.exit(options(old), add = TRUE)
  expect_error(small_call(num_topics = 1e10), "NAs introduced by coercion")
  expect_error(small_call(doc_ids = c(0, 1, 3e10)), "NAs introduced by coercion")
  options(old)
  expect_as_fresh_session(ordinary_fit())
})
