# predict() and perplexity() computed natively, against their former R
# versions (helper-inference-oracle.R) and across thread counts.

relative_difference <- function(a, b) {
  max(abs(a - b) / pmax(abs(a), abs(b), 1e-300))
}

inference_cases <- list(
  list(K = 3L, W = 12L, D = 9L, alpha = 0.2, lambda_shape = 1, max_iter = 100L),
  list(K = 1L, W = 30L, D = 5L, alpha = 1, lambda_shape = 2, max_iter = 100L),
  list(K = 20L, W = 200L, D = 40L, alpha = 0.05, lambda_shape = 0.3, max_iter = 100L),
  list(K = 37L, W = 90L, D = 25L, alpha = 2, lambda_shape = 5, max_iter = 3L),
  list(K = 8L, W = 50L, D = 30L, alpha = 1e-4, lambda_shape = 0.1, max_iter = 50L),
  list(K = 4L, W = 40L, D = 20L, alpha = c(0.01, 0.3, 2, 0.3), lambda_shape = 1, max_iter = 100L)
)

test_that("native inference agrees with the R versions to 1e-10", {
  for (i in seq_along(inference_cases)) {
    cs <- inference_cases[[i]]
    x <- inference_case(cs$K, cs$W, cs$D, cs$alpha, cs$lambda_shape, seed = i)
    info <- paste(names(cs), unlist(cs), collapse = " ")
    native_gamma <- infer_gamma(x$counts, x$lambda, x$alpha, cs$max_iter, threads = 2L)
    expect_lt(relative_difference(native_gamma, infer_gamma_r(x$counts, x$lambda, x$alpha, cs$max_iter)),
              1e-10, label = paste("gamma,", info))
    for (method in c("bound", "plugin")) {
      native <- infer_topics(x$counts, x$lambda, x$alpha, cs$max_iter, method, 2L)
      expect_identical(native$Gamma, unname(native_gamma))
      expect_lt(relative_difference(native$log_likelihood,
                                    log_likelihood_r(x$counts, x$lambda, x$alpha, cs$max_iter, method)),
                1e-10, label = paste(method, info))
    }
  }
})

test_that("predict() and perplexity() give the same bits at every thread count", {
  x <- inference_case(K = 17L, W = 150L, D = 61L, alpha = 0.1, lambda_shape = 0.5, seed = 9)
  settings <- list(k = 17L, passes = 1L, batch_size = 1L, max_iter = 100L,
                   tau0 = 10, kappa = 0.7, eta = 0.1, alpha = x$alpha)
  fit <- fit_of_parts(x$lambda, matrix(1, nrow(x$counts), 17L), x$counts,
                      settings)
  scores <- function(threads) {
    # The corpus has an empty document, which predict() warns about.
    list(suppressWarnings(predict(fit, x$counts, threads = threads),
                          classes = "borvik_tane_unknown_terms"),
         perplexity(fit, x$counts, method = "completion", threads = threads),
         perplexity(fit, x$counts, method = "bound", threads = threads),
         perplexity(fit, x$counts, method = "plugin", threads = threads))
  }
  reference <- scores(1)
  counts <- unique(c(2L, 3L, 8L, native_engine()$cores))
  if (!identical(Sys.getenv("NOT_CRAN"), "true")) counts <- 2L
  for (threads in counts) {
    expect_identical(scores(threads), reference, info = paste("threads", threads))
  }
})

test_that("the inference entry point refuses what it cannot score", {
  x <- inference_case(K = 2L, W = 5L, D = 3L, alpha = 0.5, lambda_shape = 1, seed = 3)
  by_doc <- Matrix::t(x$counts)
  infer <- function(lambda = x$lambda, alpha = 0.5, score = "bound", p = by_doc@p,
                    i = by_doc@i, counts = by_doc@x) {
    lda_infer(p, i, counts, lambda, alpha, 10L, score, 1L)
  }
  bad_lambda <- x$lambda
  bad_lambda[1, 2] <- 0
  cases <- list(
    list(quote(infer(lambda = bad_lambda)), "lambda must hold finite numbers above 0"),
    list(quote(infer(alpha = 0)), "alpha must be a finite number above 0"),
    list(quote(infer(score = "exact")), "score must be \"none\", \"bound\" or \"plugin\""),
    list(quote(infer(i = replace(by_doc@i, 1, 5L))), "term ids must lie in 0 .. 4, not 5"),
    list(quote(infer(counts = replace(by_doc@x, 1, -1))), "counts must be finite and at least 0"),
    list(quote(infer(p = rev(by_doc@p))), "the document pointers must run from 0"),
    list(quote(infer(p = replace(by_doc@p, 2, 1e6L))), "the document pointers must not decrease nor pass"),
    list(quote(infer(lambda = x$lambda[0, , drop = FALSE])), "lambda must have at least one row")
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(err, "std::invalid_argument")
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
  }
  expect_true(is.na(infer(score = "none")$log_likelihood))
})
