# A fit's lambda as the engine hands it to R at the end of a fit: the
# model's own memory, read by R in place (src/held_matrix.h). To R it must
# be an ordinary matrix that nothing else shares: the same bits as a copy,
# changed only by assignments to it, saved and read back as a plain matrix,
# and a start for further fits like any other matrix.

# Whether R reads x in the engine's memory (as R's inspection shows it).
is_held <- function(x) {
  any(grepl("held in the engine's memory", utils::capture.output(.Internal(inspect(x, 0L)))))
}

test_that("a fit's lambda is held, named and the same as a copy of the model's", {
  x <- kinds_corpus()
  fit_of <- function(threads) {
    set.seed(7)
    lda_online(x, k = 3, schedule = "online", batch_size = 5, passes = 2,
               threads = threads)
  }
  fit <- fit_of(2)
  expect_true(is_held(fit$lambda))
  expect_identical(dimnames(fit$lambda), list(paste0("topic", 1:3), colnames(x)))
  expect_identical(fit$lambda, fit_of(1)$lambda)
  expect_identical(fit$topic_word, fit$lambda / rowSums(fit$lambda))

  # The native entry itself: released, the model's lambda equals the copy
  # made just before, and the model is gone.
  ns <- asNamespace("borvik.tane")
  rows <- ns$fit_rows(ns$count_matrix(x))
  set.seed(7)
  native <- ns$lda_fit(rows$doc_start, rows$term_ids, rows$counts, ncol(x),
                       fit_settings_list(num_topics = 3L), NULL, NULL)
  copy <- ns$lda_model_lambda(native$model)
  held <- ns$lda_model_lambda(native$model, TRUE, list(NULL, colnames(x)))
  expect_false(is_held(copy$Lambda))
  expect_true(is_held(held$Lambda))
  expect_identical(unname(held$Lambda), copy$Lambda)
  expect_identical(colnames(held$Lambda), colnames(x))
  expect_identical(held$updates, copy$updates)
  expect_error(ns$lda_model_lambda(native$model), "no longer exists")
  expect_error(ns$lda_model_lambda(ns$lda_fit(rows$doc_start, rows$term_ids, rows$counts,
                                               ncol(x), fit_settings_list(), NULL, NULL)$model,
                                   TRUE, list(NULL, "too few names")),
               "dimnames")
})

test_that("a held lambda is shared with nothing a user can change", {
  x <- kinds_corpus()
  set.seed(3)
  fit <- lda_online(x, k = 3, threads = 2)
  set.seed(3)
  twin <- lda_online(x, k = 3, threads = 2)
  first <- fit$lambda[1, 1]
  # A copy changed, the fit changed in place, a copy of the fit changed.
  lambda <- fit$lambda
  lambda[1, 1] <- -1
  expect_identical(fit$lambda[1, 1], first)
  other <- fit
  other$lambda[1, 2] <- -2
  expect_identical(fit$lambda, twin$lambda)
  fit$lambda[2, 1] <- -3
  expect_identical(lambda[2, 1], twin$lambda[2, 1])
  expect_identical(other$lambda[2, 1], twin$lambda[2, 1])
  expect_identical(twin$lambda[1, 1], first)

  # Saved and read back: a plain matrix of the same bits and names.
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  saveRDS(twin, path)
  back <- readRDS(path)
  expect_false(is_held(back$lambda))
  expect_identical(back$lambda, twin$lambda)
})

test_that("a held lambda goes on through lda_update() and a stream as a plain copy does", {
  x <- kinds_corpus()
  new_docs <- kinds_new_docs()
  # A stream whose second chunk adds terms: its lambda at the end lives in
  # the store the grown model keeps.
  set.seed(5)
  stream <- lda_online(list(x[1:12, 1:10], x[13:24, ]), k = 3, passes = 2,
                       batch_size = 6, threads = 2)
  expect_true(is_held(stream$lambda))
  plain <- stream
  plain$lambda <- stream$lambda + 0
  expect_false(is_held(plain$lambda))
  update <- function(fit, threads) {
    set.seed(9)
    suppressMessages(lda_update(fit, new_docs, new_terms = "add", threads = threads))
  }
  from_held <- update(stream, 2)
  expect_true(is_held(from_held$lambda))
  expect_identical(from_held$lambda, update(plain, 2)$lambda)
  expect_identical(from_held$lambda, update(stream, 1)$lambda)
  expect_identical(from_held$gamma, update(plain, 1)$gamma)
  # The fit it went on from is as it was.
  expect_identical(stream$lambda, plain$lambda)
})

test_that("a held lambda survives a garbage collection at every allocation", {
  skip_on_cran()
  ns <- asNamespace("borvik.tane")
  x <- kinds_corpus()[1:6, ]
  rows <- ns$fit_rows(ns$count_matrix(x))
  set.seed(2)
  native <- ns$lda_fit(rows$doc_start, rows$term_ids, rows$counts, ncol(x),
                       fit_settings_list(), NULL, NULL)
  expected <- ns$lda_model_lambda(native$model)$Lambda
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  gctorture(TRUE)
  held <- ns$lda_model_lambda(native$model, TRUE, list(c("a", "b"), colnames(x)))$Lambda
  native <- NULL
  scaled <- held / rowSums(held)
  duplicate <- held
  duplicate[1, 1] <- 0
  saveRDS(held, path)
  gctorture(FALSE)
  expect_identical(unname(held), expected)
  expect_identical(unname(scaled), expected / rowSums(expected))
  expect_identical(duplicate[-1], c(expected)[-1])
  expect_identical(readRDS(path), held)
})
