# search_k(): the held-out split, the fits and scores it reports, and its
# reproducibility.

search_corpus <- function() brown_dtm[1:300, ]

test_that("search_k() reports, per k, the scores of the fit it describes", {
  set.seed(3)
  found <- search_k(search_corpus(), k = c(4, 2), holdout = 0.2, passes = 1,
                    batch_size = 64, seeds = 1, threads = 2)
  expect_s3_class(found, c("borvik_tane_search_k", "data.frame"))
  expect_identical(names(found), c("k", "perplexity", "npmi", "diversity",
                                   "dead_topics", "seconds"))
  expect_identical(found$k, c(4L, 2L))
  expect_true(all(found$seconds >= 0))

  # The same steps by hand.
  set.seed(3)
  held_out <- sort(sample.int(300, 60))
  seed <- sample.int(.Machine$integer.max, 1L)
  expect_identical(attr(found, "held_out"), held_out)
  expect_identical(attr(found, "seed"), seed)
  train <- search_corpus()[-held_out, ]
  for (k in c(4, 2)) {
    fit <- lda_online(train, k = k, passes = 1, batch_size = 64, threads = 1)
    row <- found[found$k == k, ]
    expect_identical(row$perplexity,
                     perplexity(fit, search_corpus()[held_out, ], seed = seed), info = k)
    expect_identical(row$npmi, mean(coherence(fit, search_corpus()), na.rm = TRUE), info = k)
    expect_identical(row$diversity, topic_diversity(fit), info = k)
    shares <- colSums(fit$gamma) - nrow(fit$gamma) * fit$settings$alpha
    expect_identical(row$dead_topics, sum(shares / sum(shares) < 0.005), info = k)
  }
})

test_that("search_k() over seeds gives each score's mean and spread, and the topics' stability", {
  set.seed(5)
  found <- search_k(search_corpus(), k = c(3, 2), holdout = 0.2, passes = 1,
                    batch_size = 64, seeds = 3)
  expect_identical(names(found), c("k", "perplexity", "npmi", "diversity", "dead_topics",
                                   "seconds", "perplexity_sd", "npmi_sd", "diversity_sd",
                                   "dead_topics_sd", "seconds_sd", "stability"))
  expect_identical(attr(found, "seeds"), 3L)
  runs <- attr(found, "runs")
  expect_identical(runs$k, rep(c(3L, 2L), each = 3))
  expect_identical(runs$seed, rep(1:3, 2))

  # The same steps by hand: the split, then three fits per k in turn.
  set.seed(5)
  held_out <- sort(sample.int(300, 60))
  seed <- sample.int(.Machine$integer.max, 1L)
  train <- search_corpus()[-held_out, ]
  for (k in c(3, 2)) {
    fits <- lapply(1:3, function(i) lda_online(train, k = k, passes = 1, batch_size = 64))
    scores <- runs[runs$k == k, ]
    perplexities <- vapply(fits, perplexity, numeric(1), search_corpus()[held_out, ], seed = seed)
    diversities <- vapply(fits, topic_diversity, numeric(1))
    expect_identical(scores$perplexity, perplexities, info = k)
    expect_identical(scores$diversity, diversities, info = k)
    row <- found[found$k == k, ]
    expect_equal(row$perplexity, mean(perplexities), info = k)
    expect_equal(row$perplexity_sd, sd(perplexities), info = k)
    expect_equal(row$diversity_sd, sd(diversities), info = k)
    expect_equal(row$npmi, mean(scores$npmi), info = k)
    # Stability: the mean aligned distance over the three pairs of fits.
    pairs <- list(c(1, 2), c(1, 3), c(2, 3))
    aligned <- vapply(pairs, function(p) compare_topics(fits[[p[1]]], fits[[p[2]]])$total / k,
                      numeric(1))
    expect_equal(row$stability, mean(aligned), tolerance = 1e-12, info = k)
    expect_true(row$stability > 0 && row$stability < 1, info = k)
  }
  expect_output(print(found), "3 fit\\(s\\) per k")
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  expect_invisible(plot(found))
  grDevices::dev.off()
  unlink(file)
})

test_that("search_k() repeats from the seed at any thread count", {
  run <- function(threads) {
    set.seed(8)
    found <- search_k(search_corpus(), k = 3, passes = 1, threads = threads)
    # Times are the one thing that may differ.
    found$seconds <- found$seconds_sd <- NULL
    runs <- attr(found, "runs")
    runs$seconds <- NULL
    attr(found, "runs") <- runs
    list(found, .Random.seed)
  }
  first <- run(1)
  expect_identical(run(1), first)
  expect_identical(run(3), first)
  expect_length(attr(first[[1]], "held_out"), 30L)
})

test_that("search_k() refuses settings it cannot search, naming the argument", {
  x <- search_corpus()
  cases <- list(
    list(quote(search_k(x, k = c(2, 0))), "`k` must be a single whole number of at least 1, not 0"),
    list(quote(search_k(x, k = "5")), "`k` must be a vector of whole numbers"),
    list(quote(search_k(x, k = integer())), "`k` must be a vector of whole numbers"),
    list(quote(search_k(x, holdout = 1)), "`holdout` must be a single number above 0 and below 1"),
    list(quote(search_k(x, holdout = 0)), "`holdout` must be a single number above 0 and below 1"),
    list(quote(search_k(x[1:2, ], k = 2, holdout = 0.9)), "leaves none to train on"),
    list(quote(search_k(x, 2, 0.1, 10)), "`...` takes settings of lda_online\\(\\) by name"),
    list(quote(search_k(x, k = 2, threads = 0)), "`threads` must be a single whole number"),
    list(quote(search_k(x, k = 2, passes = 0)), "`passes` must be a single whole number"),
    list(quote(search_k(x, k = 2, seeds = 0)), "`seeds` must be a single whole number of at least 1"),
    list(quote(search_k(x, k = 2, seeds = 1.5)), "`seeds` must be a single whole number")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "borvik_tane_input_error",
                 info = deparse(case[[1]]))
  }
})

test_that("plot() of a search draws one panel per score and restores the device", {
  set.seed(2)
  found <- search_k(search_corpus(), k = c(3, 2), passes = 1)
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({
    grDevices::dev.off()
    unlink(file)
  })
  before <- graphics::par("mfrow")
  expect_invisible(plot(found))
  expect_identical(graphics::par("mfrow"), before)
  expect_output(print(found), "Number of topics: 30 held-out documents")
})

test_that("search_k() scores each k on its corpus", {
  set.seed(3)
  scores <- search_k(kinds_corpus(), k = 2:3, passes = 2, threads = 1)
  expect_identical(scores$k, 2:3)
  expect_true(all(is.finite(scores$perplexity) & scores$perplexity > 1))
  expect_true(all(scores$diversity > 0 & scores$diversity <= 1))
})
