# Whole fits against the update written plainly in R, under states where the
# document order of every pass is the worked example's.

fit_both <- function(K, passes, batch_size, max_iter, tau0, kappa, eta, alpha,
                     corpus = fixture_corpus()) {
  state <- seed_with_half_uniforms(K, W = 8, D = 10, passes = passes)
  native <- with_seed_state(state, lda_call(corpus$doc_ids, corpus$term_ids,
    corpus$counts, num_topics = K, num_passes = passes, batch_size = batch_size,
    max_iter = max_iter, tau0 = tau0, kappa = kappa, eta = eta, alpha = alpha))
  native_seed <- .Random.seed
  reference <- with_seed_state(state, reference_fit(corpus, K, passes,
    batch_size, max_iter, tau0, kappa, eta, alpha, order_when_half))
  list(native = native, reference = reference,
       same_seed = identical(native_seed, .Random.seed))
}

test_that("fits match the plain R update across settings", {
  # A negative eta drives some of lambda below zero (digamma by reflection),
  # so refreshes of the whole matrix and of single columns alternate.
  cases <- data.frame(
    K        = c(3L,  2L,  4L,   1L,  2L,  3L),
    passes   = c(2L,  1L,  3L,   2L,  1L,  2L),
    batch    = c(4L,  5L,  3L,  10L,  7L,  3L),
    max_iter = c(50L, 0L, 100L,  1L, -3L, 50L),
    tau0     = c(1,  64,   0,   10,   2,   1),
    kappa    = c(0.7, 0.5, 0,  0.9,  1,   0.7),
    eta      = c(0.1, 0.2, 0.01, 1,  0.5, -0.02),
    alpha    = c(0.3, 0.5, 0.1,  1,  2,   0.3)
  )
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    both <- fit_both(cs$K, cs$passes, cs$batch, cs$max_iter, cs$tau0,
                     cs$kappa, cs$eta, cs$alpha)
    info <- paste(names(cs), unlist(cs), collapse = " ")
    expect_equal(both$native, both$reference, tolerance = 1e-10, info = info)
    expect_true(both$same_seed, info = info)
  }
})

test_that("the result is a named list of two plain numeric matrices", {
  cp <- fixture_corpus()
  set.seed(1)
  fit <- lda_call(cp$doc_ids, cp$term_ids, cp$counts, num_topics = 3L)
  expect_named(fit, c("Lambda", "Gamma"))
  expect_identical(lapply(fit, attributes),
                   list(Lambda = list(dim = c(3L, 8L)), Gamma = list(dim = c(10L, 3L))))
  expect_type(fit$Lambda, "double")
})

test_that("without passes Lambda holds the initial draws column by column and Gamma zeros", {
  set.seed(5)
  fit <- lda_call(c(0L, 1L, 1L), c(0L, 1L, 2L), c(1L, 1L, 1L),
                  num_topics = 2L, num_passes = 0L)
  set.seed(5)
  expect_identical(fit$Lambda, matrix(rgamma(6, 100, scale = 0.01), 2, 3))
  expect_identical(fit$Gamma, matrix(0, 2, 2))
})

test_that("an empty corpus gives K x 0 and 0 x K matrices", {
  fit <- lda_call(integer(), integer(), integer(), num_topics = 3L, num_passes = 2L)
  expect_identical(dim(fit$Lambda), c(3L, 0L))
  expect_identical(dim(fit$Gamma), c(0L, 3L))
})

test_that("the last count of a repeated pair is the one fitted", {
  cp <- fixture_corpus()  # holds (0, 5, 3) and later (0, 5, 7)
  deduplicated <- cp
  keep <- !duplicated(paste(cp$doc_ids, cp$term_ids), fromLast = TRUE)
  deduplicated[] <- lapply(cp, `[`, keep)
  set.seed(9)
  with_repeat <- lda_call(cp$doc_ids, cp$term_ids, cp$counts, num_topics = 2L)
  set.seed(9)
  without <- lda_call(deduplicated$doc_ids, deduplicated$term_ids,
                      deduplicated$counts, num_topics = 2L)
  expect_equal(with_repeat, without, tolerance = 1e-12)
  expect_false(isTRUE(all.equal(
    with_repeat,
    { set.seed(9); lda_call(cp$doc_ids[-22], cp$term_ids[-22], cp$counts[-22], num_topics = 2L) }
  )))
})

test_that("a document with only zero counts ends with alpha in every topic", {
  cp <- fixture_corpus()  # document 9 has counts 0 and 0
  set.seed(2)
  fit <- lda_call(cp$doc_ids, cp$term_ids, cp$counts, num_topics = 3L,
                  num_passes = 2L, alpha = 0.25)
  expect_identical(fit$Gamma[10, ], rep(0.25, 3))
})

test_that("kappa = 0 replaces lambda by the minibatch estimate", {
  # With rho = 1 nothing of the initial lambda survives: two seeds that
  # differ only in the initial draws agree after one full-batch update.
  fit_from <- function(seed) {
    set.seed(seed)
    lda_call(c(0L, 1L), c(0L, 1L), c(3L, 4L), num_topics = 1L,
             num_passes = 1L, batch_size = 2L, kappa = 0, eta = 0.5)
  }
  # With one topic every word belongs to it: lambda = eta + D * counts / B.
  expect_equal(fit_from(1)$Lambda, matrix(c(0.5 + 3, 0.5 + 4), 1, 2))
  expect_equal(fit_from(2)$Lambda, fit_from(1)$Lambda)
})
