# logLik() and glance()'s bound: the evidence lower bound of the documents
# under the fit, document and topic-word terms together.

# The topic-word terms of the bound in their textbook form: the log density
# of the symmetric Dirichlet prior minus that of the variational Dirichlet,
# in expectation under the latter.
plain_topic_bound <- function(lambda, eta) {
  total <- 0
  for (k in seq_len(nrow(lambda))) {
    l <- lambda[k, ]
    e_log_beta <- digamma(l) - digamma(sum(l))
    log_p <- lgamma(length(l) * eta) - length(l) * lgamma(eta) +
      (eta - 1) * sum(e_log_beta)
    log_q <- lgamma(sum(l)) - sum(lgamma(l)) + sum((l - 1) * e_log_beta)
    total <- total + log_p - log_q
  }
  total
}

test_that("logLik() is the bound of the training documents, with topicmodels' df and nobs", {
  set.seed(11)
  planted <- planted_corpus()
  fits <- list(
    batch = lda_online(planted$counts, k = 2, passes = 5, alpha = 0.5),
    # The path of verbose fits records it too.
    verbose = suppressMessages(lda_online(planted$counts, k = 2, passes = 5,
                                          alpha = 0.5, verbose = TRUE))
  )
  for (name in names(fits)) {
    fit <- fits[[name]]
    gamma <- plain_gamma(planted$counts, fit$lambda, 0.5, fit$settings$max_iter)
    expected <- plain_bound(planted$counts, gamma, fit$lambda, 0.5) +
      plain_topic_bound(fit$lambda, fit$settings$eta)
    value <- logLik(fit)
    expect_s3_class(value, "logLik")
    expect_equal(as.numeric(value), expected, tolerance = 1e-8, info = name)
    expect_identical(attr(value, "df"), 2L * ncol(planted$counts), info = name)
    expect_identical(attr(value, "nobs"), nrow(planted$counts), info = name)
    expect_equal(AIC(fit), -2 * expected + 2 * 2 * ncol(planted$counts),
                 tolerance = 1e-8, info = name)
    # Given the training documents again, the same value.
    expect_equal(logLik(fit, planted$counts), value, info = name)
    # glance(): the bound and the bound's perplexity per word.
    summary <- glance(fit)
    expect_equal(summary$bound, expected, tolerance = 1e-8, info = name)
    expect_equal(summary$perplexity,
                 perplexity(fit, planted$counts, method = "bound"),
                 tolerance = 1e-12, info = name)
  }
})

test_that("logLik() rises as the fit converges and does not depend on the threads", {
  set.seed(3)
  x <- brown_dtm[seq(1, 2000, by = 8), ]
  bounds <- vapply(c(1, 4, 16), function(passes) {
    set.seed(3)
    as.numeric(logLik(lda_online(x, k = 5, passes = passes, schedule = "batch")))
  }, numeric(1))
  expect_true(all(diff(bounds) > 0))
  set.seed(3)
  fit <- lda_online(x, k = 5, passes = 2)
  held_out <- brown_dtm[seq(3, 2000, by = 50), ]
  expect_identical(logLik(fit, held_out, threads = 1),
                   logLik(fit, held_out, threads = 3))
})

test_that("a fit without its training documents' bound says how to get one", {
  set.seed(2)
  counts <- brown_dtm[1:120, ]
  fit <- lda_online(counts[1:60, ], k = 3, passes = 2, schedule = "online")
  stream <- lda_online(list(counts[1:60, ], counts[61:120, ]), k = 3, passes = 2)
  updated <- lda_update(fit, counts[61:120, ])
  for (case in list(stream, updated)) {
    expect_error(logLik(case), class = "borvik_tane_no_bound")
    expect_error(logLik(case), "give the documents, logLik\\(fit, newdata = x\\)")
    expect_true(is.finite(logLik(case, counts[1:30, ])))
  }
  # glance() of the update: the bound's columns are NA, the rest is there.
  summary <- glance(updated)
  expect_true(is.na(summary$bound) && is.na(summary$perplexity))
  expect_identical(summary$k, 3L)
  expect_error(logLik(fit, counts, treads = 2), "did you mean `threads`")
})

test_that("a fit that leaves too little memory for the bound's inference is returned without it", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_on_cran()
  skip_if(identical(Sys.getenv("BORVIK_TANE_INSTRUMENTED"), "sanitizers"),
          "AddressSanitizer needs an unlimited address space")
  # Under an address-space limit: a k whose fit the memory check lets
  # through but after which the bound's work matrices would not fit twice,
  # and a small k, whose bound is recorded.
  own_size <- 1024 * process_status_kb("VmSize")
  dir <- start_child(c(
    "suppressPackageStartupMessages(library(borvik.tane))",
    "ns <- asNamespace('borvik.tane')",
    "x <- borvik.tane::brown_dtm[1:80, ]",
    "rows <- ns$fit_rows(ns$count_matrix(x))",
    "estimate <- function(k) ns$fit_memory_bytes(rows, nrow(x), ncol(x), k, 128, 2L)[['total']]",
    "headroom <- ns$memory_available_bytes()[['address_space_limit']]",
    "k <- floor((0.6 * headroom - estimate(0)) / (estimate(2) - estimate(1)))",
    "set.seed(1)",
    "large <- suppressWarnings(lda_online(x, k = k, passes = 1, max_iter = 1, threads = 2))",
    "small <- suppressWarnings(lda_online(x, k = 3, passes = 1, max_iter = 1, threads = 2))",
    "save_result(list(k = k, large = is.null(large$bound), small = is.null(small$bound),",
    "  loglik = tryCatch(logLik(large), error = function(e) class(e))), 'result.rds')"
  ), sprintf("ulimit -v %.0f;", (own_size + 1e9) / 1024))
  seen <- child_result(dir)
  expect_gt(seen$k, 100)
  expect_true(seen$large)
  expect_false(seen$small)
  expect_true("borvik_tane_no_bound" %in% seen$loglik)
})

test_that("the bound's topic-word terms computed natively are the bits of R's expression", {
  # R's own expression, one topic at a time, as topic_word_bound() falls
  # back to it.
  r_terms <- function(lambda, eta) {
    vapply(seq_len(nrow(lambda)), function(k) {
      row <- lambda[k, ]
      total <- sum(row)
      e_log_beta <- digamma(row) - digamma(total)
      sum((eta - row) * e_log_beta + lgamma(row)) - lgamma(total) + 0
    }, numeric(1))
  }
  set.seed(4)
  fit <- lda_online(planted_corpus()$counts, k = 3, passes = 3, threads = 2)
  cases <- list(
    fit = list(fit$lambda, fit$settings$eta),
    spread = list(matrix(exp(runif(6 * 400, -30, 30)), 6), 0.5),
    subnormal_sums = list(matrix(runif(3 * 7, 1e-300, 1e-290), 3), 1e-3),
    near_overflow = list(matrix(c(1e300, 2, 3, 1e-5, 5, 6), 2), 2),
    one_element = list(matrix(0.7, 1, 1), 0.2)
  )
  for (name in names(cases)) {
    lambda <- cases[[name]][[1]]
    eta <- cases[[name]][[2]]
    expect_identical(topic_word_terms(lambda, eta), r_terms(lambda, eta), info = name)
  }
  # Where R's functions could warn, or NA is not NaN, R computes them.
  expect_null(topic_word_terms(matrix(c(1, 0), 1), 1))
  expect_null(topic_word_terms(matrix(c(1, Inf), 1), 1))
  expect_null(topic_word_terms(matrix(c(1, 2), 1), NA_real_))
  zero <- matrix(c(1, 0, 2, 3), 2)
  expect_identical(suppressWarnings(topic_word_bound(zero, 0.1)),
                   suppressWarnings(sum(r_terms(zero, 0.1))) +
                     2 * (lgamma(2 * 0.1) - 2 * lgamma(0.1)))
})
