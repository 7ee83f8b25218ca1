# How failures of the fit reach R: input the routine refuses up front, the
# linear-algebra library's checks (echoed on the error console) and Boost's
# digamma errors; and that repeated failure costs no memory. Memory
# exhaustion is in test-routine-memory.R, interrupts in
# test-routine-interrupt.R.

corpus_call <- function(doc_ids, term_ids, counts = rep(1L, length(doc_ids)), ...) {
  lda_call(as.integer(doc_ids), as.integer(term_ids), as.integer(counts), ...)
}

test_that("input that cannot be fitted is refused before any draw", {
  cases <- list(
    list(c(0, 1, 1), c(0, 1), c(1, 1, 1), list(), "same length, not 3, 2 and 3"),
    list(c(0, 1), c(0, 1), c(1, 1), list(batch_size = 0L), "batch_size must be at least 1, not 0"),
    list(c(0, 1), c(0, 1), c(1, 1), list(batch_size = -2L), "batch_size must be at least 1, not -2"),
    list(c(0, 1), c(0, 1), c(1, 1), list(num_topics = 0L), "num_topics must be at least 1, not 0"),
    list(c(0, 2), c(0, 1), c(1, 1), list(), "doc_ids must be exactly 0, ..., 1 (2 distinct documents), but include 2"),
    list(c(-1, 0), c(0, 1), c(1, 1), list(), "but include -1"),
    list(c(0, NA), c(0, 1), c(1, 1), list(), "doc_ids must not be NA"),
    list(c(0, 1), c(0, 1), c(1, NA), list(), "counts must not be NA: counts[2] is NA"),
    list(c(0, 1), c(0, 1), c(-3, 1), list(), "counts must not be negative: counts[1] is -3")
  )
  for (case in cases) {
    set.seed(8)
    before <- .Random.seed
    err <- tryCatch(do.call(corpus_call, c(case[1:3], case[[4]])), error = identity)
    expect_identical(class(err), c("std::invalid_argument", "C++Error", "error", "condition"),
                     info = case[[5]])
    expect_true(grepl(case[[5]], conditionMessage(err), fixed = TRUE),
                info = conditionMessage(err))
    expect_identical(.Random.seed, before, info = case[[5]])
  }
})

test_that("library errors are echoed on the error console and raised as logic errors", {
  cases <- list(
    list(args = list(c(0, 1, 1), c(0, 1, 3)), message = "Mat::elem(): index out of bounds"),
    list(args = list(c(0, 1), c(-1, 0)), message = "Mat::elem(): index out of bounds"),
    list(args = list(c(0, 1), c(1, 2)), message = "Mat::elem(): index out of bounds"),
    list(args = list(0, 0, num_topics = -1L), message = "arma::memory::acquire(): requested size is too large"),
    list(args = list(c(0, 1), c(0, 0), num_topics = -1L), message = "Mat::init(): requested size is too large")
  )
  for (case in cases) {
    seen <- error_and_console(do.call(corpus_call, case$args))
    expect_identical(conditionMessage(seen$error), case$message)
    expect_identical(class(seen$error), c("std::logic_error", "C++Error", "error", "condition"))
    expect_identical(seen$console, c("", paste("error:", case$message)))
  }
})

test_that("digamma's pole and overflow errors reach R unchanged and unechoed", {
  pole <- function(at) paste0(
    "Error in function boost::math::digamma<long double>(long double): ",
    "Evaluation of function at pole ", at)
  overflow <- "Error in function boost::math::digamma<double>(double): numeric overflow"
  # Document 1 has only a zero count, so its topic vector becomes alpha
  # everywhere; with K topics the row sum is K * alpha.
  cases <- list(
    list(K = 2L, alpha = 0, eta = 0.1, message = pole(0), type = "domain_error"),
    list(K = 3L, alpha = -1, eta = 0.1, message = pole(-1), type = "domain_error"),
    # digamma(x_0) is fine, the sum -1 is the pole.
    list(K = 2L, alpha = -0.5, eta = 0.1, message = pole(-1), type = "domain_error"),
    list(K = 4L, alpha = -0.5, eta = 0.1, message = pole(-2), type = "domain_error"),
    # digamma(x_0 = -1) fails before digamma(sum = -2).
    list(K = 2L, alpha = -1, eta = 0.1, message = pole(-1), type = "domain_error"),
    list(K = 2L, alpha = 1e-310, eta = 0.1, message = overflow, type = "overflow_error"),
    list(K = 2L, alpha = 0.5, eta = Inf, message = overflow, type = "overflow_error")
  )
  for (case in cases) {
    seen <- error_and_console(corpus_call(c(0, 0, 1), c(0, 1, 1), c(2, 1, 0),
      num_topics = case$K, alpha = case$alpha, eta = case$eta, batch_size = 1L))
    info <- paste(case$K, case$alpha, case$eta)
    expect_identical(conditionMessage(seen$error), case$message, info = info)
    expect_identical(class(seen$error),
                     c(sprintf("boost::wrapexcept<std::%s>", case$type), "C++Error", "error", "condition"),
                     info = info)
    expect_identical(seen$console, character(), info = info)
  }
})

test_that("a pole in the refresh after the last minibatch is still raised", {
  # One minibatch with rho = 1: the column of term 2 (count 0) becomes
  # eta = -1 exactly, which only the final refresh of the expectations meets.
  seen <- error_and_console(corpus_call(c(0, 0, 1), c(0, 1, 2), c(2, 1, 0),
    num_topics = 2L, batch_size = 2L, kappa = 0, eta = -1))
  expect_identical(conditionMessage(seen$error), paste0(
    "Error in function boost::math::digamma<long double>(long double): ",
    "Evaluation of function at pole -1"))
  expect_s3_class(seen$error, "boost::wrapexcept<std::domain_error>")
})

test_that("a NaN prior spreads silently instead of failing", {
  set.seed(1)
  fit <- corpus_call(c(0, 1), c(0, 1), c(2, 3), alpha = NaN)
  expect_true(all(is.nan(fit$Gamma)))
  expect_true(all(is.nan(fit$Lambda)))
})

# Repeated failure must not cost memory: a fit that fails has to release
# everything it allocated, whichever way it fails (tools/leak-check.R prints
# the figures, with two more kinds that are not safe inside a test run).

test_that("a thousand failing calls of each kind grow resident memory by less than 2 MB", {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"), "no /proc/self/status")
  skip_if(instrumented(), "resident memory says nothing under ASan or valgrind")
  growth <- resident_growth(failing_calls(), calls = 1000L)
  expect_identical(growth$failed, rep(1000L, nrow(growth)))
  for (i in seq_len(nrow(growth))) {
    expect_lt(growth$growth_kb[i], 2048, label = paste(growth$kind[i], "growth in KB"))
  }
})
