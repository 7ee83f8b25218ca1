# Scores during a fit (evaluate_every) and the stop on convergence (tol):
# the scores change no bit of the fit, a stop leaves the fit of the passes
# made, and bad settings are refused with what to change.

# The fit of `fun` with the generator at `seed`, and the generator after it.
fit_and_seed <- function(seed, fun) {
  fit <- seeded(seed, fun)
  list(fit = fit, random_seed = .Random.seed)
}

# The training bound per word of a fit, as logLik() records it.
bound_per_word <- function(fit) {
  (fit$bound[["documents"]] + fit$bound[["topics"]]) / fit$bound[["words"]]
}

test_that("scores every n passes leave the fit and the generator as they were", {
  A <- update_docs(1:120)
  B <- update_docs(121:180)
  # The variational batch fit: the collapsed sweeps are not scored.
  start <- seeded(40, function() lda_online(A, k = 4, passes = 2, method = "vb",
                                            threads = 2))
  cases <- list(
    batch = list(fun = function(...) lda_online(A, k = 4, passes = 7, method = "vb",
                                                threads = 2, ...),
                 every = 2L),
    online_learned = list(fun = function(...) lda_online(A, k = 4, schedule = "online",
                                                       batch_size = 32, passes = 5,
                                                       alpha = "auto", threads = 2, ...),
                          every = 3L),
    # (The update of a batch fit says it goes on with the online step size.)
    update = list(fun = function(...) suppressMessages(
                    lda_update(start, B, passes = 4, threads = 2, ...)),
                  every = 1L)
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    plain <- fit_and_seed(41, case$fun)
    scored <- fit_and_seed(41, function() case$fun(evaluate_every = case$every))
    expect_null(plain$fit$trace)
    expect_identical(scored$random_seed, plain$random_seed, info = name)
    for (part in c("lambda", "gamma", "settings", "updates", "history", "bound")) {
      expect_identical(scored$fit[[part]], plain$fit[[part]], info = paste(name, part))
    }
    passes <- plain$fit$settings$passes
    expect_identical(scored$fit$trace$pass,
                     seq(case$every, passes, by = case$every), info = name)
  }
})

test_that("each score is the training bound per word of the fit of that many passes", {
  A <- update_docs(1:120)
  fit_of <- function(passes, ...) {
    seeded(42, function() lda_online(A, k = 4, schedule = "online", batch_size = 40,
                                     passes = passes, threads = 2, ...))
  }
  scored <- fit_of(6, evaluate_every = 2)
  trace <- scored$trace
  expect_identical(names(trace), c("pass", "updates", "score", "seconds"))
  expect_identical(trace$updates, trace$pass * 3L)  # 3 minibatches a pass
  expect_true(all(diff(trace$seconds) >= 0) && all(trace$seconds >= 0))
  for (row in seq_len(nrow(trace))) {
    shorter <- fit_of(trace$pass[row])
    expect_equal(trace$score[row], bound_per_word(shorter), tolerance = 1e-12,
                 info = trace$pass[row])
  }
  # The scores rise as the fit learns, so they are not of one fixed model.
  expect_true(all(diff(trace$score) > 0))
})

test_that("tol stops at the first small change and leaves a consistent fit", {
  A <- update_docs(1:150)
  fit_of <- function(...) {
    seeded(43, function() lda_online(A, k = 4, schedule = "online", batch_size = 50,
                                     threads = 2, ...))
  }
  tol <- 2e-3
  stopped <- fit_of(passes = 60, evaluate_every = 1, tol = tol)
  trace <- stopped$trace
  made <- nrow(trace)
  expect_lt(made, 60)
  change <- abs(diff(trace$score)) / abs(utils::head(trace$score, -1))
  expect_lt(change[made - 1L], tol)
  expect_true(all(utils::head(change, -1) >= tol))
  expect_silent(borvik.tane:::check_fit(stopped))
  expect_identical(stopped$settings$passes, made)
  expect_identical(stopped$history$passes, made)
  expect_identical(stopped$updates, made * 3L)
  expect_identical(sum(stopped$history$updates), stopped$updates)
  # The same fit as one asked for that many passes, bit for bit.
  same <- fit_of(passes = made)
  for (part in c("lambda", "gamma", "settings", "updates", "history", "bound")) {
    expect_identical(stopped[[part]], same[[part]], info = part)
  }

  # An update that stops: its history row counts its own passes and updates.
  more <- lda_update(stopped, A, passes = 40, evaluate_every = 2, tol = 1e-2,
                     threads = 2)
  expect_silent(borvik.tane:::check_fit(more))
  last <- more$history[nrow(more$history), ]
  expect_identical(last$passes, max(more$trace$pass))
  expect_lt(last$passes, 40L)
  expect_identical(last$updates, last$passes * 3L)
  expect_identical(sum(more$history$updates), more$updates)
})

test_that("the trace is the same at any thread count", {
  A <- update_docs(1:120)
  fit_on <- function(threads) {
    seeded(44, function() lda_online(A, k = 5, passes = 30, evaluate_every = 3,
                                     tol = 1e-3, alpha = "auto", threads = threads))
  }
  one <- fit_on(1)
  for (threads in c(2, 4)) {
    other <- fit_on(threads)
    expect_identical(other$trace[c("pass", "updates", "score")],
                     one$trace[c("pass", "updates", "score")], info = threads)
    expect_identical(other$lambda, one$lambda, info = threads)
  }
})

test_that("bad scoring settings are refused, naming the argument", {
  A <- update_docs(1:30)
  fit <- seeded(45, function() lda_online(A, k = 3, passes = 1, threads = 1))
  bad <- list(
    list(args = list(evaluate_every = 0), pattern = "`evaluate_every` must be a single whole number"),
    list(args = list(evaluate_every = 1.5), pattern = "`evaluate_every` must be a single whole number"),
    list(args = list(evaluate_every = NA), pattern = "`evaluate_every` must be a single whole number"),
    list(args = list(evaluate_every = c(1, 2)), pattern = "`evaluate_every` must be a single whole number"),
    list(args = list(evaluate_every = "2"), pattern = "`evaluate_every` must be a single whole number"),
    list(args = list(evaluate_every = 1, tol = 0), pattern = "`tol` must be a single finite number above 0"),
    list(args = list(evaluate_every = 1, tol = -1e-3), pattern = "`tol` must be a single finite number above 0"),
    list(args = list(evaluate_every = 1, tol = Inf), pattern = "`tol` must be a single finite number above 0"),
    list(args = list(evaluate_every = 1, tol = "small"), pattern = "`tol` must be a single finite number above 0"),
    list(args = list(tol = 1e-3), pattern = "`tol` = 0.001 needs `evaluate_every`")
  )
  for (case in bad) {
    expect_error(do.call(lda_online, c(list(A, k = 3, threads = 1), case$args)),
                 case$pattern, class = "borvik_tane_input_error", info = case$pattern)
    expect_error(do.call(lda_update, c(list(fit, A, threads = 1), case$args)),
                 case$pattern, class = "borvik_tane_input_error", info = case$pattern)
  }
  chunks <- list(update_docs(1:15), update_docs(16:30))
  expect_error(lda_online(chunks, k = 3, evaluate_every = 1, threads = 1),
               "`x` is a stream", class = "borvik_tane_input_error")
  expect_error(lda_update(fit, chunks, evaluate_every = 1, threads = 1),
               "`newdata` is a stream", class = "borvik_tane_input_error")
})

test_that("the trace is shown on the progress bar and by plot(type = \"trace\")", {
  A <- update_docs(1:60)
  shown <- messages_of(
    fit <- seeded(46, function() lda_online(A, k = 3, passes = 4, evaluate_every = 2,
                                            threads = 1, verbose = TRUE)))
  expect_match(paste(shown, collapse = ""),
               sprintf("bound %.4f \\(pass 4\\)", fit$trace$score[2]))

  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  drawn <- withVisible(plot(fit, type = "trace", col = "red"))
  expect_false(drawn$visible)
  expect_identical(drawn$value, fit$trace)
  # The plot's x axis spans the passes scored.
  usr <- graphics::par("usr")
  expect_true(usr[1] <= 2 && usr[2] >= 4 && usr[2] < 5)
  plain <- seeded(46, function() lda_online(A, k = 3, passes = 2, threads = 1))
  expect_error(plot(plain, type = "trace"), "has no trace of scores",
               class = "borvik_tane_input_error")
  expect_error(plot(fit, 1:2, 3, 1, "red", 12, FALSE, "extra", type = "trace"),
               "by name", class = "borvik_tane_input_error")
  expect_error(plot(fit, type = "scores"), "`type`", class = "borvik_tane_input_error")
})
