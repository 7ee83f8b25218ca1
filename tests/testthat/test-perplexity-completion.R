# Document-completion perplexity: the split of each document's words, the
# native score against the plain-R oracle (helper-inference-oracle.R), and
# what it leaves alone.

completion_fit <- function(x) {
  settings <- list(k = nrow(x$lambda), passes = 1L, batch_size = 1L, max_iter = 100L,
                   tau0 = 10, kappa = 0.7, eta = 0.1, alpha = x$alpha)
  fit_of_parts(x$lambda, matrix(1, nrow(x$counts), nrow(x$lambda)), x$counts,
               settings)
}

completion_cases <- list(
  list(K = 3L, W = 12L, D = 9L, alpha = 0.2, lambda_shape = 1, max_iter = 100L, seed = 1L),
  list(K = 1L, W = 30L, D = 5L, alpha = 1, lambda_shape = 2, max_iter = 100L, seed = -7L),
  list(K = 20L, W = 200L, D = 40L, alpha = 0.05, lambda_shape = 0.3, max_iter = 100L, seed = 42L),
  list(K = 37L, W = 90L, D = 25L, alpha = 2, lambda_shape = 5, max_iter = 3L, seed = 3L)
)

test_that("completion perplexity agrees with the plain-R split and score to 1e-10", {
  for (i in seq_along(completion_cases)) {
    cs <- completion_cases[[i]]
    # Documents without words, of one word and of 5,000 words among them.
    x <- inference_case(cs$K, cs$W, cs$D, cs$alpha, cs$lambda_shape, seed = i)
    fit <- completion_fit(x)
    info <- paste(names(cs), unlist(cs), collapse = " ")
    native <- perplexity(fit, x$counts, seed = cs$seed, max_iter = cs$max_iter, threads = 2)
    oracle <- completion_perplexity_r(x$counts, x$lambda, x$alpha, cs$max_iter, cs$seed)
    expect_lt(abs(native - oracle) / oracle, 1e-10, label = info)
  }
})

test_that("the split scores floor(N / 2) words of each document, as the oracle draws them, in any block size and at any thread count", {
  x <- inference_case(K = 3L, W = 40L, D = 30L, alpha = 0.5, lambda_shape = 1, seed = 11)
  dense <- as.matrix(x$counts)
  expected <- completion_split_r(x$counts, seed = 5)$scored
  for (block_words in c(1, 7, 600, 2^20)) for (threads in c(1L, 3L, 8L)) {
    split <- completion_split(x$counts, seed = 5, block_words = block_words,
                              threads = threads)
    d <- split$by_document
    scored <- as.matrix(Matrix::t(Matrix::sparseMatrix(
      i = d@i, p = d@p, x = split$scored, dims = dim(d), index1 = FALSE)))
    expect_identical(unname(scored), unname(expected),
                     info = paste("block_words", block_words, "threads", threads))
  }
  expect_identical(unname(rowSums(expected)), unname(floor(rowSums(dense) / 2)))
  expect_true(all(expected <= dense))
  # Another seed scores other words.
  expect_false(identical(completion_split_r(x$counts, seed = 6)$scored, expected))
})

test_that("completion leaves R's random numbers as they were, and repeats", {
  x <- inference_case(K = 4L, W = 30L, D = 12L, alpha = 0.3, lambda_shape = 1, seed = 2)
  fit <- completion_fit(x)
  set.seed(99)
  before <- .Random.seed
  first <- perplexity(fit, x$counts)
  expect_identical(.Random.seed, before)
  expect_identical(perplexity(fit, x$counts), first)
  expect_false(identical(perplexity(fit, x$counts, seed = 2), first))

  # Without a generator state yet, none is left behind.
  rm(".Random.seed", envir = globalenv())
  on.exit(set.seed(NULL))
  expect_identical(perplexity(fit, x$counts), first)
  expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
})

test_that("completion refuses what it cannot score, naming the argument", {
  x <- inference_case(K = 2L, W = 6L, D = 4L, alpha = 0.5, lambda_shape = 1, seed = 4)
  fit <- completion_fit(x)
  one_word_each <- matrix(0, 3, 6, dimnames = list(NULL, colnames(x$lambda)))
  one_word_each[cbind(1:3, c(1, 4, 6))] <- 1
  cases <- list(
    list(quote(perplexity(fit, one_word_each)), "No document of `newdata` has two or more words"),
    list(quote(perplexity(fit, x$counts, seed = 1.5)), "`seed` must be a single whole number, not 1.5"),
    list(quote(perplexity(fit, x$counts, seed = "a")), "`seed` must be a single whole number, not \"a\""),
    list(quote(perplexity(fit, x$counts, seed = NA)), "`seed` must be a single whole number"),
    list(quote(perplexity(fit, x$counts, sed = 2)), "`sed` is not an argument of perplexity\\(\\) on a fit: did you mean `seed`\\?")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "borvik_tane_input_error",
                 info = deparse(case[[1]]))
  }
  # The same documents score with the methods that use every word.
  expect_true(is.finite(perplexity(fit, one_word_each, method = "plugin")))
})

test_that("the split's entry point refuses documents it cannot lay out", {
  cases <- list(
    list(list(c(0L, 2L), c(1, -1)), "counts must be whole numbers"),
    list(list(c(0L, 2L), c(1, 0.5)), "counts must be whole numbers"),
    list(list(c(0L, 2L), c(1, NA)), "counts must be whole numbers"),
    list(list(c(0L, 3L), c(1, 2)), "doc_start must run from 0 to the number of counts"),
    list(list(1L, numeric()), "doc_start must run from 0 to the number of counts"),
    list(list(c(0L, 2L, 1L, 2L), c(1, 2)), "doc_start must not decrease")
  )
  for (case in cases) {
    err <- tryCatch(completion_split_routine(case[[1]][[1]], case[[1]][[2]], 10, 2L),
                    error = identity)
    expect_s3_class(err, "std::invalid_argument")
    expect_match(conditionMessage(err), case[[2]], info = case[[2]])
  }
})

test_that("the completion entry point refuses halves that do not match", {
  x <- inference_case(K = 2L, W = 5L, D = 3L, alpha = 0.5, lambda_shape = 1, seed = 3)
  d <- Matrix::t(x$counts)
  err <- tryCatch(lda_complete(d@p, d@i, d@x, d@p[1:3], d@i[seq_len(d@p[3])],
                               d@x[seq_len(d@p[3])], x$lambda, 0.5, 10L, 1L),
                  error = identity)
  expect_s3_class(err, "std::invalid_argument")
  expect_match(conditionMessage(err), "the scored documents must be as many as the inferred ones")
})
