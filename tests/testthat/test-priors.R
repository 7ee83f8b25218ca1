# The priors beyond one number: alpha per topic or learned, eta per term,
# per element or learned, and seed words.

brown_small <- function() brown_dtm[1:200, ]

fit_with <- function(..., x = brown_small(), k = 4, threads = 1, seed = 1) {
  set.seed(seed)
  lda_online(x, k = k, threads = threads, ...)
}

# A corpus drawn from LDA itself: K topics over disjoint blocks of 20 terms
# (each block's terms share the topic's mass, every other term 0.001
# before scaling) and documents of N words with theta ~ Dirichlet(alpha).
lda_corpus <- function(alpha, D, N, seed = 42) {
  set.seed(seed)
  K <- length(alpha)
  V <- 20 * K
  beta <- matrix(0.001, K, V)
  for (k in seq_len(K)) beta[k, (k - 1) * 20 + seq_len(20)] <- 1
  beta <- beta / rowSums(beta)
  counts <- t(vapply(seq_len(D), function(d) {
    g <- stats::rgamma(K, alpha)
    stats::rmultinom(1, N, (g / sum(g)) %*% beta)[, 1]
  }, numeric(V)))
  dimnames(counts) <- list(paste0("d", seq_len(D)), paste0("w", seq_len(V)))
  Matrix::Matrix(counts, sparse = TRUE)
}

# The block (true topic) each fitted topic found.
topic_blocks <- function(fit) {
  apply(fit$topic_word, 1L, function(p) which.max(tapply(p, (seq_along(p) - 1L) %/% 20L, sum)))
}

test_that("a prior given per topic or per element, equal everywhere, gives the scalar's fit bit for bit", {
  m <- brown_small()
  scalar <- fit_with(alpha = 0.3, eta = 0.05, schedule = "online", passes = 2)
  same_seed <- .Random.seed
  eta_matrix <- matrix(0.05, 4, ncol(m))
  forms <- list(
    alpha_vector = list(alpha = rep(0.3, 4), eta = 0.05),
    eta_vector = list(alpha = 0.3, eta = rep(0.05, ncol(m))),
    eta_matrix = list(alpha = 0.3, eta = eta_matrix),
    eta_sparse = list(alpha = 0.3, eta = Matrix::Matrix(eta_matrix, sparse = TRUE)),
    both = list(alpha = rep(0.3, 4), eta = eta_matrix)
  )
  for (name in names(forms)) {
    fit <- do.call(fit_with, c(forms[[name]], schedule = "online", passes = 2))
    expect_identical(unname(fit$lambda), unname(scalar$lambda), info = name)
    expect_identical(fit$gamma, scalar$gamma, info = name)
    expect_identical(.Random.seed, same_seed, info = name)
  }
  # predict() and perplexity() read a per-topic alpha; equal values give
  # the scalar's results, the bound's normalising terms included.
  vector_fit <- fit_with(alpha = rep(0.3, 4), eta = 0.05, schedule = "online", passes = 2)
  expect_identical(vector_fit$alpha, stats::setNames(rep(0.3, 4), paste0("topic", 1:4)))
  new_docs <- brown_dtm[201:230, ]
  expect_identical(predict(vector_fit, new_docs), predict(scalar, new_docs))
  expect_identical(perplexity(vector_fit, new_docs), perplexity(scalar, new_docs))
  expect_identical(logLik(vector_fit), logLik(scalar))
})

test_that("a per-topic alpha changes the fit and predict() uses it", {
  m <- brown_small()
  flat <- fit_with(alpha = 0.25)
  skewed <- fit_with(alpha = c(2, 0.01, 0.01, 0.01))
  expect_false(isTRUE(all.equal(flat$lambda, skewed$lambda)))
  # Topic 1's large prior gives it the larger share of every new document's
  # topics than the flat prior does, under the same topics.
  as_flat <- skewed
  as_flat$settings$alpha <- 0.25
  new_docs <- brown_dtm[201:230, ]
  expect_gt(mean(predict(skewed, new_docs)[, 1]), mean(predict(as_flat, new_docs)[, 1]))
})

test_that("alpha = \"auto\" recovers an asymmetric alpha from a corpus drawn from it", {
  # 600 documents of 150 words over three well separated topics: the
  # documents' topic vectors are nearly known, so the Dirichlet's maximum
  # likelihood estimate is close to the truth (its sampling error at 600
  # draws is a few percent), less the variational shrinkage of the largest
  # value (about 10% here). 20% bounds both; the values differ by factors
  # of 3, so the order is checked too.
  truth <- c(0.2, 0.6, 1.8)
  m <- lda_corpus(truth, D = 600, N = 150)
  set.seed(1)
  fit <- lda_online(m, k = 3, alpha = "auto", schedule = "batch", passes = 100,
                    threads = 2, method = "vb")
  blocks <- topic_blocks(fit)
  expect_setequal(blocks, 1:3)
  learned <- unname(fit$settings$alpha[order(blocks)])
  expect_equal(learned, truth, tolerance = 0.2)
  expect_identical(fit$alpha, stats::setNames(fit$settings$alpha, rownames(fit$lambda)))
  # The prior a fit starts from, 1/k everywhere, is far from it.
  expect_false(isTRUE(all.equal(rep(1 / 3, 3), truth, tolerance = 0.2)))
})

test_that("learned priors are identical at any thread count, through lda_update() and the stream path too", {
  m <- brown_small()
  fits <- lapply(c(1, 3), function(threads) {
    fit_with(alpha = "auto", eta = "auto", threads = threads, schedule = "online",
             passes = 2, batch_size = 50)
  })
  expect_identical(fits[[1]]$lambda, fits[[2]]$lambda)
  expect_identical(fits[[1]]$settings$alpha, fits[[2]]$settings$alpha)
  expect_identical(fits[[1]]$settings$eta, fits[[2]]$settings$eta)
  expect_length(fits[[1]]$settings$alpha, 4)
  # Learned: away from the 1/k start, positive, and not all alike.
  expect_true(all(fits[[1]]$settings$alpha > 0))
  expect_gt(diff(range(fits[[1]]$settings$alpha)), 0)
  expect_false(isTRUE(all.equal(fits[[1]]$settings$eta, 1 / 4)))
  # lda_update() goes on learning them, from where the fit left them.
  updates <- lapply(c(1, 3), function(threads) {
    set.seed(2)
    lda_update(fits[[1]], brown_dtm[201:300, ], threads = threads)
  })
  expect_identical(updates[[1]]$lambda, updates[[2]]$lambda)
  expect_identical(updates[[1]]$settings$alpha, updates[[2]]$settings$alpha)
  expect_false(identical(updates[[1]]$settings$alpha, fits[[1]]$settings$alpha))
  expect_false(identical(updates[[1]]$settings$eta, fits[[1]]$settings$eta))
  expect_true(updates[[1]]$settings$learn_alpha)
  # The continuing fit (a progress bar, a stream of one chunk) learns the
  # same values as the direct one.
  set.seed(1)
  streamed <- lda_online(list(m), k = 4, alpha = "auto", eta = "auto", threads = 2,
                         schedule = "online", passes = 2, batch_size = 50,
                         keep_doc_topic = TRUE)
  expect_identical(streamed$lambda, fits[[1]]$lambda)
  expect_identical(streamed$settings$alpha, fits[[1]]$settings$alpha)
  expect_identical(streamed$settings$eta, fits[[1]]$settings$eta)
})

test_that("the generic and the AVX2 loops agree under per-element and learned priors", {
  skip_if_not(native_engine()$avx2, "no AVX2 on this CPU")
  m <- brown_small()
  eta <- matrix(stats::runif(4 * ncol(m), 0.01, 0.2), 4, ncol(m))
  run <- function() {
    fit_with(alpha = "auto", schedule = "online", passes = 2, batch_size = 50,
             eta = eta, threads = 2)
  }
  avx2 <- run()
  on.exit(native_engine(generic_kernels = FALSE))
  native_engine(generic_kernels = TRUE)
  generic <- run()
  expect_identical(generic$lambda, avx2$lambda)
  expect_identical(generic$settings$alpha, avx2$settings$alpha)
})

test_that("seed words pull their words into their topics, which take their labels", {
  # Two themes whose words always come together, in documents that mix
  # them; unseeded, the fit may put them in any topic order.
  truth <- c(0.5, 0.5, 0.5)
  m <- lda_corpus(truth, D = 300, N = 80, seed = 7)
  seeds <- list(third = c("w41", "w42"), first = c("w1", "w2", "w3"))
  # The default fit (here the collapsed sweeps) and the variational one.
  for (method in c("auto", "vb")) {
    set.seed(3)
    fit <- lda_online(m, k = 3, seed_words = seeds, threads = 2, method = method)
    expect_identical(rownames(fit$lambda), c("third", "first", "topic3"))
    expect_identical(colnames(fit$gamma), c("third", "first", "topic3"))
    expect_identical(unname(topic_blocks(fit)[1:2]), c(3L, 1L))
    expect_identical(colnames(terms(fit, 3)), c("third", "first", "topic3"))
    # labels(): the seeded topics by their labels, the other by its terms.
    expect_identical(unname(labels(fit, n = 2)),
                     c("third", "first", paste(terms(fit, 2, type = "frex")[, 3], collapse = ", ")))
    # Each seed word's probability is far higher in its own topic.
    p <- fit$topic_word
    expect_true(all(p["third", seeds$third] > 10 * p["first", seeds$third]))
    expect_true(all(p["first", seeds$first] > 10 * p["third", seeds$first]))
    # The prior kept is eta plus the weight at the seeds, and lda_update()
    # goes on with it.
    expect_identical(fit$settings$seed_weight, 100)
    prior <- fit$settings$eta_prior
    eta <- fit$settings$eta
    # Each method's own default eta: the collapsed sweeps' 0.1, the
    # variational fit's 0.02.
    expect_identical(fit$settings[c("method", "eta")],
                     list(method = c(auto = "cvb0", vb = "vb")[[method]],
                          eta = c(auto = 0.1, vb = 0.02)[[method]]))
    expect_identical(prior[, "w41"], c(eta + fit$settings$seed_weight, eta, eta))
    expect_identical(prior[, "w1"], c(eta, eta + fit$settings$seed_weight, eta))
    set.seed(4)
    again <- suppressMessages(lda_update(fit, m[1:50, ]))
    expect_identical(rownames(again$lambda), rownames(fit$lambda))
    expect_identical(again$settings$eta_prior, prior)
  }
})

test_that("seed words not in the vocabulary are named in a classed warning", {
  m <- brown_small()
  expect_warning(
    fit <- fit_with(seed_words = list(sport = c("game", "nosuchword", "zzzq"))),
    "2 seed words are not among the terms of `x` and have no effect: \"nosuchword\", \"zzzq\"",
    class = "borvik_tane_unknown_seed_words"
  )
  expect_identical(rownames(fit$lambda)[1], "sport")
  cnd <- tryCatch(fit_with(seed_words = list(sport = "zzzq")),
                  borvik_tane_unknown_seed_words = identity)
  expect_identical(cnd$words, "zzzq")
})

test_that("priors of the wrong form or length, and impossible seed words, are refused", {
  m <- brown_small()
  cases <- list(
    list(args = list(alpha = c(0.1, 0.2)), pattern = "`alpha` must be a single number, 4 numbers \\(one per topic\\) or \"auto\", not a vector of length 2"),
    list(args = list(alpha = c(0.1, -0.2, 0.1, 0.1)), pattern = "`alpha` must hold finite numbers above 0, but 1 of its values are not \\(the first is -0.2\\)"),
    list(args = list(alpha = c(0.1, NA, 0.1, 0.1)), pattern = "`alpha` must hold finite numbers above 0"),
    list(args = list(alpha = "flat"), pattern = "`alpha` must be a single finite number above 0, not \"flat\""),
    list(args = list(alpha = c(1e-320, 1, 1, 1)), pattern = "`alpha` = 9.99\\d*e-321 is below the smallest normal double"),
    list(args = list(eta = rep(0.1, 10)), pattern = sprintf("`eta` must be a single number, %d numbers \\(one per term\\)", ncol(m))),
    list(args = list(eta = matrix(0.1, 3, ncol(m))), pattern = sprintf("`eta` as a matrix must be k x terms \\(4 x %d\\), not 3 x %d", ncol(m), ncol(m))),
    list(args = list(eta = matrix(-1, 4, ncol(m))), pattern = "`eta` must hold finite numbers above 0"),
    list(args = list(eta = stats::setNames(rep(0.1, ncol(m)), rev(colnames(m)))), pattern = "The names of `eta` must be the terms of `x`"),
    list(args = list(seed_words = list(c("game"))), pattern = "`seed_words` must be a list of character vectors named by distinct topic labels"),
    list(args = list(seed_words = list(a = 1)), pattern = "`seed_words` must be a list of character vectors"),
    list(args = list(seed_words = list(a = "game", b = "tax", c = "jury", d = "city", e = "car")),
         pattern = "`seed_words` seeds 5 topics, more than the `k` = 4 of the fit"),
    list(args = list(seed_words = list(topic3 = "game")), pattern = "The `seed_words` label \"topic3\" is the name of an unseeded topic"),
    list(args = list(seed_words = list(a = "game"), seed_weight = 0), pattern = "`seed_weight` must be a single finite number above 0, not 0"),
    list(args = list(seed_words = list(a = "game"), eta = "auto"), pattern = "`eta` cannot be \"auto\"")
  )
  for (case in cases) {
    set.seed(1)
    seed <- .Random.seed
    expect_error(do.call(lda_online, c(list(x = m, k = 4), case$args)), case$pattern,
                 class = "borvik_tane_input_error", info = case$pattern)
    expect_identical(.Random.seed, seed, info = case$pattern)
  }
  expect_error(lda_online(list(m), k = 4, eta = rep(0.1, ncol(m))),
               "A stream's terms are known only once it is read",
               class = "borvik_tane_input_error")
})

test_that("a fit whose prior settings are damaged is refused by name", {
  fit <- fit_with(alpha = "auto", passes = 2)
  edits <- list(
    list(edit = function(f) { f$settings$alpha <- c(0.1, 0.2); f }, says = "`settings` lack a number for `alpha`"),
    list(edit = function(f) { f$settings$alpha[2] <- 0; f }, says = "`settings$alpha` must be at least the smallest normal double"),
    list(edit = function(f) { f$settings$eta_prior <- matrix(1, 2, 2); f }, says = "`settings$eta_prior` must be NULL or a topics x terms matrix")
  )
  for (e in edits) {
    expect_error(predict(e$edit(fit), brown_dtm[1:3, ]), e$says, fixed = TRUE,
                 class = "borvik_tane_damaged_fit", info = e$says)
  }
})
