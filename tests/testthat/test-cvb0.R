# lda_online(method = "cvb0"): the collapsed variational sweeps against
# their plain-R formula, the same bits at any thread count and kernel build,
# what the method refuses, its memory estimate and an interrupt.

# The sweeps in plain R, from the start lambda that set.seed(seed) draws
# (k x terms Gamma(100, rate 100) values, column by column, as every fit
# of the package draws it): each entry starts from its term's column of
# lambda over the topics' row sums. alpha: k values; eta: a k x terms
# matrix. `learn`: NULL, or function(sweep, counts, alpha, eta) called
# after every sweep with the counts of that sweep, returning the priors of
# the sweeps after it, list(alpha, eta). `blocks`: 0 for synchronous
# sweeps, else the sweeps in order (in_order_sweep()); the package's own
# order unless given. Returns the fit's lambda and gamma, and the priors at
# the end.
plain_cvb0 <- function(x, k, alpha, eta, sweeps, seed, learn = NULL,
                       blocks = collapsed_sweep_blocks) {
  set.seed(seed)
  lambda <- matrix(stats::rgamma(k * ncol(x), 100, 100), k)
  t <- as(Matrix::Matrix(x, sparse = TRUE), "TsparseMatrix")
  d <- t@i + 1L
  w <- t@j + 1L
  count <- t@x
  g <- t(lambda / rowSums(lambda))[w, , drop = FALSE]
  g <- g / rowSums(g)
  eta_w <- t(eta)[w, , drop = FALSE]
  alpha_d <- matrix(alpha, length(d), k, byrow = TRUE)
  totals <- function(g) {
    n_wk <- matrix(0, ncol(x), k)
    n_dk <- matrix(0, nrow(x), k)
    n_wk[sort(unique(w)), ] <- rowsum(count * g, w, reorder = TRUE)
    n_dk[sort(unique(d)), ] <- rowsum(count * g, d, reorder = TRUE)
    list(wk = n_wk, dk = n_dk, k = colSums(n_wk))
  }
  for (s in seq_len(sweeps)) {
    n <- totals(g)
    if (blocks > 0L) {
      g <- in_order_sweep(g, n, d, w, count, alpha, eta, blocks, totals)
    } else {
      denominator <- matrix(n$k + rowSums(eta), length(d), k, byrow = TRUE) - g
      g <- (n$wk[w, , drop = FALSE] - g + eta_w) * (n$dk[d, , drop = FALSE] - g + alpha_d) /
        denominator
      g <- g / rowSums(g)
    }
    if (!is.null(learn)) {
      priors <- learn(s, totals(g), alpha, eta)
      alpha <- priors$alpha
      eta <- priors$eta
      eta_w <- t(eta)[w, , drop = FALSE]
      alpha_d <- matrix(alpha, length(d), k, byrow = TRUE)
    }
  }
  n <- totals(g)
  list(lambda = t(n$wk) + eta, gamma = n$dk + matrix(alpha, nrow(x), k, byrow = TRUE),
       alpha = alpha, eta = eta)
}

# The priors the plain-R tests fit small_counts() under at k topics over
# n_terms terms: scalars, a per-topic alpha, and an eta matrix of
# per-topic values with one element apart.
prior_cases <- function(k, n_terms) {
  eta_matrix <- matrix(c(0.05, 0.2, 0.4), k, n_terms)
  eta_matrix[2, 3] <- 1.5
  list(
    scalars = list(alpha = 0.3, eta = 0.1),
    per_topic_alpha = list(alpha = c(0.1, 0.5, 2), eta = 0.02),
    per_element_eta = list(alpha = 0.2, eta = eta_matrix)
  )
}

# One sweep in order, entry by entry: the documents (0-based) split into
# `blocks` runs, run b holding floor(b D / blocks) .. floor((b + 1) D /
# blocks) - 1; in each document its entries in term order, each from the
# term counts as they stood when the run began and the document's own
# counts as its earlier entries left them; the term counts summed anew
# after each run. Returns the entries' new distributions.
in_order_sweep <- function(g, n, d, w, count, alpha, eta, blocks, totals) {
  D <- nrow(n$dk)
  eta_sum <- rowSums(eta)
  for (b in seq_len(blocks) - 1L) {
    docs <- seq(floor(b * D / blocks), length.out = floor((b + 1) * D / blocks) -
                  floor(b * D / blocks)) + 1L
    for (doc in docs) {
      entries <- which(d == doc)
      entries <- entries[order(w[entries])]
      n_d <- n$dk[doc, ]
      for (e in entries) {
        old <- g[e, ]
        new <- (n$wk[w[e], ] - old + eta[, w[e]]) * (n_d - old + alpha) /
          (n$k + eta_sum - old)
        g[e, ] <- new / sum(new)
        n_d <- n_d + count[e] * (g[e, ] - old)
      }
    }
    n <- totals(g)
  }
  g
}

# The collapsed sweeps' order for `code`: collapsed_sweep_blocks set to
# `blocks`, the package's own value put back after.
with_sweep_blocks <- function(blocks, code) {
  saved <- collapsed_sweep_blocks
  utils::assignInNamespace("collapsed_sweep_blocks", as.integer(blocks), ns = "borvik.tane")
  on.exit(utils::assignInNamespace("collapsed_sweep_blocks", saved, ns = "borvik.tane"))
  code
}

# Minka's fixed-point step for an asymmetric alpha and a symmetric eta
# (eta a k x terms matrix of one value) from the counts of plain_cvb0(),
# written from the formulas.
minka_step <- function(n, alpha, eta, doc_length, learn_alpha, learn_eta) {
  if (learn_alpha) {
    a <- matrix(alpha, nrow(n$dk), length(alpha), byrow = TRUE)
    alpha <- alpha * colSums(digamma(n$dk + a) - digamma(a)) /
      sum(digamma(doc_length + sum(alpha)) - digamma(sum(alpha)))
  }
  if (learn_eta) {
    e <- eta[1]
    W <- ncol(eta)
    e <- e * sum(digamma(n$wk + e) - digamma(e)) /
      (W * sum(digamma(n$k + W * e) - digamma(W * e)))
    eta[] <- e
  }
  list(alpha = alpha, eta = eta)
}

test_that("synchronous sweeps are the plain-R updates, conserve the words and start from the fit's own draws", {
  x <- small_counts()  # an empty document and a term that occurs nowhere
  k <- 3
  cases <- prior_cases(k, ncol(x))
  for (name in names(cases)) for (sweeps in c(1L, 2L, 15L)) {
    p <- cases[[name]]
    set.seed(7)
    fit <- with_sweep_blocks(0L, lda_online(x, k, method = "cvb0", passes = sweeps,
                                            alpha = p$alpha, eta = p$eta, threads = 1))
    after_fit <- .Random.seed
    eta <- if (is.matrix(p$eta)) p$eta else matrix(p$eta, k, ncol(x))
    alpha <- rep_len(p$alpha, k)
    ref <- plain_cvb0(x, k, alpha, eta, sweeps, seed = 7, blocks = 0L)
    label <- sprintf("%s, %d sweeps", name, sweeps)
    expect_equal(unname(fit$lambda), ref$lambda, tolerance = 1e-12, label = label)
    expect_equal(unname(fit$gamma), ref$gamma, tolerance = 1e-12, label = label)
    # The generator moved by lambda's draws alone.
    expect_identical(after_fit, .Random.seed, label = label)
    expect_equal(sum(fit$lambda - eta), sum(x), tolerance = 1e-12, label = label)
    expect_equal(unname(rowSums(fit$gamma) - sum(alpha)), unname(rowSums(x)),
                 tolerance = 1e-12, label = label)
    expect_identical(fit$settings[c("method", "passes", "schedule")],
                     list(method = "cvb0", passes = sweeps, schedule = "batch"))
    expect_identical(fit$updates, as.integer(sweeps))
  }
})

test_that("sweeps in order are the plain-R updates entry by entry, runs of documents included", {
  x <- small_counts()  # 5 documents, one of them empty, and a term that occurs nowhere
  k <- 3
  cases <- prior_cases(k, ncol(x))
  # One run; runs of one and two documents; more runs than documents (some
  # runs empty).
  for (name in names(cases)) for (blocks in c(1L, 2L, 3L, 7L)) for (sweeps in c(1L, 4L)) {
    p <- cases[[name]]
    set.seed(7)
    fit <- with_sweep_blocks(blocks, lda_online(x, k, method = "cvb0", passes = sweeps,
                                                alpha = p$alpha, eta = p$eta, threads = 2))
    eta <- if (is.matrix(p$eta)) p$eta else matrix(p$eta, k, ncol(x))
    alpha <- rep_len(p$alpha, k)
    ref <- plain_cvb0(x, k, alpha, eta, sweeps, seed = 7, blocks = blocks)
    label <- sprintf("%s, %d blocks, %d sweeps", name, blocks, sweeps)
    expect_equal(unname(fit$lambda), ref$lambda, tolerance = 1e-12, label = label)
    expect_equal(unname(fit$gamma), ref$gamma, tolerance = 1e-12, label = label)
    expect_equal(sum(fit$lambda - eta), sum(x), tolerance = 1e-12, label = label)
    # Not the synchronous sweeps: the order reached the fit.
    sync <- plain_cvb0(x, k, alpha, eta, sweeps, seed = 7, blocks = 0L)
    expect_false(isTRUE(all.equal(ref$lambda, sync$lambda, tolerance = 1e-8)), label = label)
  }
  # Runs beyond the documents are empty: a huge setting is the fit of as
  # many runs as documents, with no memory for the empty ones.
  set.seed(7)
  five <- with_sweep_blocks(5L, lda_online(x, k, method = "cvb0", passes = 2, threads = 2))
  set.seed(7)
  huge <- with_sweep_blocks(.Machine$integer.max,
                            lda_online(x, k, method = "cvb0", passes = 2, threads = 2))
  expect_identical(huge$lambda, five$lambda)
  expect_identical(huge$gamma, five$gamma)
  # Learned priors step on the counts of the ordered sweeps.
  after <- collapsed_learning$after
  sweeps <- after + collapsed_learning$every + 1L
  steps <- function(s, n, alpha, eta) {
    if (s < after || (s - after) %% collapsed_learning$every != 0) {
      return(list(alpha = alpha, eta = eta))
    }
    minka_step(n, alpha, eta, rowSums(x), TRUE, FALSE)
  }
  set.seed(7)
  fit <- with_sweep_blocks(2L, lda_online(x, k, method = "cvb0", passes = sweeps,
                                          threads = 3))
  ref <- plain_cvb0(x, k, rep(0.5, k), matrix(0.1, k, ncol(x)), sweeps, seed = 7,
                    learn = steps, blocks = 2L)
  expect_equal(unname(fit$lambda), ref$lambda, tolerance = 1e-12)
  expect_equal(fit$settings$alpha, ref$alpha, tolerance = 1e-12)
  # The native entry refuses an order that is not a whole number from 0.
  args <- native_entry_calls()$lda_fit_collapsed
  for (bad in list(-1L, 1.5, NA_integer_, c(1L, 2L), "4")) {
    args$settings$sweep_blocks <- bad
    expect_error(call_native_entry("lda_fit_collapsed", args),
                 "settings\\$sweep_blocks must be NULL or one whole number of at least 0",
                 class = "std::invalid_argument", label = deparse(bad))
  }
})

test_that("a collapsed fit is the same bits at any thread count, kernel build and run of one seed", {
  x <- brown_dtm[1:300, ]
  fit <- function(threads, seed = 1, generic = FALSE) {
    native_engine(generic_kernels = generic)
    on.exit(native_engine(generic_kernels = FALSE))
    set.seed(seed)
    f <- lda_online(x, 7, method = "cvb0", passes = 30, alpha = 0.1,
                    eta = 0.01, threads = threads)
    list(lambda = f$lambda, gamma = f$gamma, seed = .Random.seed)
  }
  one <- fit(1)
  expect_identical(fit(3), one)
  expect_identical(fit(1), one)
  expect_identical(fit(2, generic = TRUE), one)
  expect_false(identical(fit(1, seed = 2)$lambda, one$lambda))
  # Sweeps in order, in one run and in runs of documents that split the
  # threads' shares of documents unevenly, with the learned alpha.
  ordered <- function(blocks, threads) {
    set.seed(3)
    f <- with_sweep_blocks(blocks, lda_online(x, 7, method = "cvb0", passes = 60,
                                              alpha = "auto", threads = threads))
    list(lambda = f$lambda, gamma = f$gamma, alpha = f$settings$alpha)
  }
  synchronous <- ordered(0L, 2)
  for (blocks in c(1L, 4L, 13L)) {
    in_one <- ordered(blocks, 1)
    expect_identical(ordered(blocks, 2), in_one, label = sprintf("%d blocks, 2 threads", blocks))
    expect_identical(ordered(blocks, 3), in_one, label = sprintf("%d blocks, 3 threads", blocks))
    expect_false(identical(in_one$lambda, synchronous$lambda))
  }
})

test_that("a collapsed fit finds planted topics and serves the functions that take a fit", {
  set.seed(11)
  planted <- planted_corpus(topics = 3, docs_per_topic = 8)
  set.seed(3)
  fit <- lda_online(planted$counts, 3, method = "cvb0", passes = 50,
                    alpha = 0.1, eta = 0.01, threads = 2)
  found <- apply(fit$doc_topic, 1L, which.max)
  met <- table(found, planted$owner) > 0
  expect_true(nrow(met) == 3 && all(rowSums(met) == 1) && all(colSums(met) == 1))
  predicted <- predict(fit, planted$counts, threads = 1)
  expect_identical(unname(apply(predicted, 1L, which.max)), unname(found))
  expect_true(is.finite(perplexity(fit, planted$counts, threads = 1)))
  expect_setequal(tidy(fit)$topic, 1:3)
  # Without priors given, each method takes its own measured defaults.
  set.seed(3)
  plain <- lda_online(planted$counts, 3, method = "cvb0", passes = 60, threads = 1)
  expect_identical(plain$settings$eta, 0.1)
  expect_true(plain$settings$learn_alpha)
  expect_length(plain$settings$alpha, 3L)
  expect_false(isTRUE(all.equal(plain$settings$alpha, rep(0.5, 3))))
  set.seed(3)
  given <- lda_online(planted$counts, 3, method = "cvb0", passes = 60, threads = 1,
                      eta = 0.1, alpha = "auto")
  expect_identical(plain$lambda, given$lambda)
  expect_identical(plain$settings$alpha, given$settings$alpha)
})

test_that("seed words reach a collapsed fit's prior and start", {
  x <- brown_dtm[1:300, ]
  set.seed(1)
  fit <- suppressWarnings(lda_online(x, 5, method = "cvb0", passes = 30,
                                     seed_words = list(money = c("tax", "budget")),
                                     threads = 2))
  expect_identical(rownames(fit$lambda)[1], "money")
  expect_true(all(c("tax", "budget") %in% terms(fit, 10)[, "money"]))
})

test_that("what a collapsed fit cannot do is refused, naming the method", {
  x <- small_counts()
  refused <- list(
    online = list(schedule = "online"),
    batch_size = list(batch_size = 2),
    tau0 = list(tau0 = 5),
    kappa = list(kappa = 0.5),
    total_docs = list(total_docs = 100),
    checkpoint = list(checkpoint = tempfile(fileext = ".rds")),
    evaluate_every = list(evaluate_every = 2)
  )
  for (name in names(refused)) {
    expect_error(do.call(lda_online, c(list(x, 2, method = "cvb0", threads = 1),
                                       refused[[name]])),
                 "method = \"cvb0\"", class = "borvik_tane_input_error", label = name)
  }
  expect_error(lda_online(list(x, x), 2, method = "cvb0"), "not a stream",
               class = "borvik_tane_input_error")
  expect_error(lda_online(x, 2, method = "gibbs"), "`method` should be one of",
               class = "borvik_tane_input_error")
})

test_that("learned priors take Minka's fixed-point steps on the sweeps' counts, from the method's defaults", {
  x <- small_counts()  # an empty document and a term that occurs nowhere
  k <- 3
  after <- collapsed_learning$after
  every <- collapsed_learning$every
  cases <- expand.grid(alpha = c("auto", "0.3"), eta = c("auto", "0.05"),
                       stringsAsFactors = FALSE)
  cases <- cases[cases$alpha == "auto" | cases$eta == "auto", ]
  # No step yet, the first step after the last sweep, and two steps with
  # sweeps under the new values after each.
  for (i in seq_len(nrow(cases))) for (sweeps in c(after - 1L, after, after + every + 1L)) {
    learn_alpha <- cases$alpha[i] == "auto"
    learn_eta <- cases$eta[i] == "auto"
    alpha <- if (learn_alpha) "auto" else as.numeric(cases$alpha[i])
    eta <- if (learn_eta) "auto" else as.numeric(cases$eta[i])
    set.seed(7)
    fit <- lda_online(x, k, method = "cvb0", passes = sweeps, alpha = alpha,
                      eta = eta, threads = 2)
    steps <- function(s, n, alpha, eta) {
      if (s < after || (s - after) %% every != 0) return(list(alpha = alpha, eta = eta))
      minka_step(n, alpha, eta, rowSums(x), learn_alpha, learn_eta)
    }
    ref <- plain_cvb0(x, k, rep(if (learn_alpha) 0.5 else alpha, k),
                      matrix(if (learn_eta) 0.1 else eta, k, ncol(x)), sweeps,
                      seed = 7, learn = steps)
    label <- sprintf("alpha %s, eta %s, %d sweeps", cases$alpha[i], cases$eta[i], sweeps)
    expect_equal(unname(fit$lambda), ref$lambda, tolerance = 1e-12, label = label)
    expect_equal(unname(fit$gamma), ref$gamma, tolerance = 1e-12, label = label)
    expect_equal(fit$settings$alpha, if (learn_alpha) ref$alpha else alpha,
                 tolerance = 1e-12, label = label)
    expect_equal(fit$settings$eta, ref$eta[1], tolerance = 1e-12, label = label)
    expect_identical(c(isTRUE(fit$settings$learn_alpha), isTRUE(fit$settings$learn_eta)),
                     c(learn_alpha, learn_eta), label = label)
    if (sweeps >= after && learn_alpha) expect_false(isTRUE(all.equal(ref$alpha, rep(0.5, k))))
  }
  # The native entry refuses a step schedule that is not whole sweeps from 1.
  args <- native_entry_calls()$lda_fit_collapsed
  for (bad in list(list(learn_after = 0L), list(learn_every = 1.5), list(learn_after = NA_real_),
                   list(learn_every = c(2L, 3L)))) {
    args$settings$priors <- c(list(alpha = c(0.5, 0.5), learn_alpha = TRUE, learn_eta = FALSE),
                              bad)
    expect_error(call_native_entry("lda_fit_collapsed", args),
                 sprintf("priors\\$%s must be NULL or one whole number", names(bad)),
                 class = "std::invalid_argument")
  }
})

test_that("a collapsed fit with learned priors is the same bits at any thread count and its learned values serve the fit", {
  x <- brown_dtm[1:300, ]
  sweeps <- collapsed_learning$after + 3L * collapsed_learning$every
  fit <- function(threads) {
    set.seed(2)
    lda_online(x, 6, method = "cvb0", passes = sweeps, alpha = "auto",
               eta = "auto", threads = threads)
  }
  one <- fit(1)
  three <- fit(3)
  expect_identical(three[c("lambda", "gamma", "settings")],
                   one[c("lambda", "gamma", "settings")])
  alpha <- one$settings$alpha
  expect_length(alpha, 6)
  expect_true(all(is.finite(c(alpha, one$settings$eta)) & c(alpha, one$settings$eta) > 0))
  expect_false(isTRUE(all.equal(alpha, rep(0.5, 6))))
  expect_false(isTRUE(all.equal(one$settings$eta, 0.1)))
  expect_identical(unname(one$alpha), alpha)
  # lambda holds the learned eta, gamma the learned alpha.
  expect_equal(sum(one$lambda) - sum(x), length(one$lambda) * one$settings$eta,
               tolerance = 1e-10)
  expect_equal(unname(rowSums(one$gamma)), unname(Matrix::rowSums(x)) + sum(alpha),
               tolerance = 1e-10)
  # predict() and perplexity() read the learned values: with the start's
  # priors in their place they give other results.
  at_start <- one
  at_start$settings[c("alpha", "eta")] <- list(0.5, 0.1)
  new_docs <- brown_dtm[301:330, ]
  predicted <- predict(one, new_docs, threads = 1)
  expect_true(all(is.finite(predicted)))
  expect_false(isTRUE(all.equal(predicted, predict(at_start, new_docs, threads = 1))))
  expect_false(isTRUE(all.equal(perplexity(one, new_docs, threads = 1),
                                perplexity(at_start, new_docs, threads = 1))))
})

test_that("lda_update() goes on from a collapsed fit's topics by variational updates", {
  set.seed(11)
  planted <- planted_corpus(topics = 3, docs_per_topic = 8)$counts
  set.seed(3)
  fit <- lda_online(planted, 3, method = "cvb0", passes = 30, threads = 1)
  set.seed(4)
  expect_message(
    expect_message(updated <- lda_update(fit, planted, threads = 2),
                   "method = \"cvb0\".*variational updates.*lda_online\\(method = \"vb\"\\)"),
    "step size is 1.*from update 31")
  expect_identical(updated$settings$method, "vb")
  expect_identical(updated$updates, 31L)
  # The same update as from a variational fit with the collapsed fit's
  # lambda, bit for bit: only the method changed.
  as_vb <- fit
  as_vb$settings$method <- "vb"
  set.seed(4)
  expect_identical(suppressMessages(lda_update(as_vb, planted, threads = 1))$lambda,
                   updated$lambda)
  # A small step from the collapsed topics keeps them.
  closeness <- diag(cor(t(updated$topic_word), t(fit$topic_word)))
  expect_gt(min(closeness), 0.9)
})

test_that("counts too large for the sweeps' arithmetic are an error, not NaN", {
  calls <- native_entry_calls()
  args <- with_args(calls$lda_fit_collapsed, counts = calls$lda_fit_collapsed$counts * 1e300)
  expect_error(call_native_entry("lda_fit_collapsed", args), "overflowed",
               class = "std::range_error")
})

test_that("the memory check counts a distribution per entry and topic for a collapsed fit", {
  counts <- count_matrix(brown_dtm)
  rows <- fit_rows(counts)
  k <- 50
  bytes <- function(method) {
    fit_memory_bytes(rows, nrow(counts), ncol(counts), k, nrow(counts), 1,
                     method)[["total"]]
  }
  expect_gt(bytes("cvb0") - bytes("vb"), 8 * k * length(rows$term_ids))
  # A limit between the two: the variational fit passes, the collapsed one
  # is refused before anything is allocated.
  limit <- fit_memory_margin * (bytes("vb") + bytes("cvb0")) / 2
  with_memory_available(limit, {
    settings <- list(k = k, batch_size = nrow(counts))
    expect_null(check_fit_memory(rows, counts, settings, 1))
    expect_error(check_fit_memory(rows, counts, c(settings, method = "cvb0"), 1),
                 "need about", class = "borvik_tane_input_error")
  })
})

test_that("a collapsed fit stopped by R's check leaves R able to fit again", {
  x <- brown_dtm[1:200, ]
  set.seed(5)
  expected <- lda_online(x, 4, method = "cvb0", passes = 5, threads = 2)
  setTimeLimit(elapsed = 0.5, transient = TRUE)
  stopped <- tryCatch(lda_online(x, 4, method = "cvb0", passes = 1e6, threads = 2),
                      error = function(e) conditionMessage(e))
  setTimeLimit(elapsed = Inf)
  expect_match(stopped, "time limit")
  set.seed(5)
  expect_identical(lda_online(x, 4, method = "cvb0", passes = 5, threads = 2)$lambda,
                   expected$lambda)
})
