# With max_iter = 0 a document's Gamma row is its K start draws, so the
# visiting order of the last pass can be read off Gamma against the draws
# replayed at R level. Under a planted state the pass's uniform is exactly 0.5.

minibatches_seen <- function(batch_size) {
  cp <- fixture_corpus()
  state <- seed_with_half_uniforms(K = 1, W = 8, D = 10, passes = 1)
  fit <- with_seed_state(state, lda_call(cp$doc_ids, cp$term_ids, cp$counts,
    num_topics = 1L, num_passes = 1L, batch_size = batch_size, max_iter = 0L))
  draws <- with_seed_state(state, {
    rgamma(8, 100, scale = 0.01)
    stopifnot(runif(1) == 0.5)
    rgamma(20, 100, scale = 0.01)
  })
  # Each minibatch of B documents takes B redraws, then B start draws.
  batches <- list()
  offset <- 0
  remaining <- 10
  while (remaining > 0) {
    size <- min(batch_size, remaining)
    starts <- draws[offset + size + seq_len(size)]
    batches[[length(batches) + 1]] <- match(starts, fit$Gamma[, 1]) - 1L
    offset <- offset + 2 * size
    remaining <- remaining - size
  }
  batches
}

test_that("u = 0.5 shuffles ten documents as the worked example, cut from the end", {
  cases <- list(
    list(batch_size = 4L, expected = list(c(0, 2, 4, 6), c(8, 1, 3, 9), c(7, 5))),
    list(batch_size = 5L, expected = list(c(9, 0, 2, 4, 6), c(7, 5, 8, 1, 3))),
    list(batch_size = 10L, expected = list(worked_example_order)),
    list(batch_size = 25L, expected = list(worked_example_order))
  )
  for (case in cases) {
    expect_equal(minibatches_seen(case$batch_size),
                 lapply(case$expected, as.integer),
                 info = paste("batch_size", case$batch_size))
  }
})

test_that("R's stream advances by exactly the fit's draws, in order", {
  cp <- fixture_corpus()
  settings <- expand.grid(K = c(1L, 3L), passes = c(0L, 1L, 3L), batch = c(3L, 10L))
  for (i in seq_len(nrow(settings))) {
    s <- settings[i, ]
    after_fit <- seed_after(7, lda_call(cp$doc_ids, cp$term_ids, cp$counts,
      num_topics = s$K, num_passes = s$passes, batch_size = s$batch))
    after_replay <- seed_after(7, replay_fit_draws(s$K, W = 8, D = 10, s$passes))
    expect_identical(after_fit, after_replay, info = paste(unlist(s), collapse = " "))
  }
})

test_that("the same seed gives the identical fit, another seed another fit", {
  cp <- fixture_corpus()
  fit <- function(seed) {
    set.seed(seed)
    lda_call(cp$doc_ids, cp$term_ids, cp$counts, num_topics = 3L,
             num_passes = 2L, batch_size = 3L)
  }
  expect_identical(fit(11), fit(11))
  expect_false(isTRUE(all.equal(fit(11)$Lambda, fit(12)$Lambda)))
})

test_that("one document is visited once per pass with no shuffle output needed", {
  set.seed(3)
  fit <- lda_call(c(0L, 0L), c(0L, 1L), c(2L, 3L), num_topics = 2L,
                  num_passes = 2L, batch_size = 4L, max_iter = 0L)
  replay <- seed_after(3, NULL)
  draws <- with_seed_state(replay, {
    rgamma(4, 100, scale = 0.01)
    runif(1)
    rgamma(4, 100, scale = 0.01)
    runif(1)
    rgamma(4, 100, scale = 0.01)
  })
  expect_equal(fit$Gamma[1, ], draws[3:4])
})
