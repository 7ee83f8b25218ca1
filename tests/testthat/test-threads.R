# The threaded fit against the registered routine: the same Lambda, Gamma
# and .Random.seed, bit for bit, at every thread count; and the same errors.

thread_counts <- function() {
  counts <- c(1L, 2L, 3L, 8L, native_engine()$cores)
  if (!identical(Sys.getenv("NOT_CRAN"), "true")) counts <- counts[counts <= 2L]
  unique(counts)
}

fit_and_seed <- function(fit, seed, corpus, settings, ...) {
  set.seed(seed)
  result <- do.call(fit, c(corpus, settings, list(...)))
  list(fit = result, seed = .Random.seed)
}

# Many documents over few terms, so that every column's statistics gather
# contributions from many documents of a minibatch, in an order any change
# of which would show in the last bits.
shared_terms_corpus <- function(D, W, words, seed) {
  set.seed(seed)
  doc <- rep(seq_len(D) - 1L, each = words)
  term <- as.integer(unlist(lapply(seq_len(D), function(d) sample(W, words)))) - 1L
  term[seq_len(W)] <- seq_len(W) - 1L
  list(doc_ids = doc, term_ids = term,
       counts = as.integer(rpois(length(doc), 3)))  # zero counts included
}

test_that("the threaded fit gives the routine's bits at every thread count", {
  corpora <- list(
    few_terms = shared_terms_corpus(D = 301L, W = 12L, words = 9L, seed = 1),
    wider = shared_terms_corpus(D = 97L, W = 400L, words = 40L, seed = 2),
    # Enough terms that lambda's loops (the refresh, the blend and the row
    # sums that follow it) are shared out in several parts at every K.
    many_terms = shared_terms_corpus(D = 203L, W = 6000L, words = 30L, seed = 3),
    fixture = fixture_corpus()
  )
  # Batches smaller and larger than the thread counts, short last
  # minibatches (301 and 97 are primes), 1 to 20 topics (the kernels' blocks
  # of 4 and 16 and their remainders), the iteration cap met or not.
  settings <- list(
    list(num_topics = 3L, num_passes = 2L, batch_size = 1L, max_iter = 50L),
    list(num_topics = 20L, num_passes = 1L, batch_size = 64L, max_iter = 100L),
    list(num_topics = 7L, num_passes = 2L, batch_size = 5L, max_iter = 3L),
    list(num_topics = 1L, num_passes = 1L, batch_size = 500L, max_iter = 20L)
  )
  priors <- list(tau0 = 4, kappa = 0.6, eta = 0.05, alpha = 0.2)
  for (corpus_name in names(corpora)) {
    for (s in settings) {
      all_settings <- c(s, priors)
      info <- paste(corpus_name, paste(names(s), unlist(s), collapse = " "))
      routine <- fit_and_seed(lda_online_routine, 5, corpora[[corpus_name]], all_settings)
      for (threads in thread_counts()) {
        threaded <- fit_and_seed(threaded_fit, 5, corpora[[corpus_name]],
                                 all_settings, threads = threads)
        expect_identical(threaded, routine, info = paste(info, "threads", threads))
      }
    }
  }
})

test_that("a team given fewer threads than asked for still gives the routine's bits", {
  # OMP_THREAD_LIMIT = 1 gives every parallel region of the child one thread,
  # so R's thread alone runs each loop, the followed blend included.
  corpus <- shared_terms_corpus(D = 101L, W = 3000L, words = 30L, seed = 4)
  settings <- list(num_topics = 7L, num_passes = 2L, batch_size = 16L, max_iter = 50L,
                   tau0 = 4, kappa = 0.6, eta = 0.05, alpha = 0.2)
  routine <- fit_and_seed(lda_online_routine, 5, corpus, settings)
  dir <- start_child(c(
    "suppressPackageStartupMessages(library(borvik.tane))",
    definition_lines(corpus = corpus, settings = settings,
                     rows_of_triplets = rows_of_triplets, threaded_fit = threaded_fit),
    "set.seed(5)",
    "fit <- do.call(threaded_fit, c(corpus, settings, list(threads = 8L)))",
    "save_result(list(fit = fit, seed = .Random.seed), 'result.rds')"
  ), shell_prefix = "OMP_THREAD_LIMIT=1")
  child <- child_result(dir)
  expect_identical(child[c("fit", "seed")], routine)
})

test_that("settings outside the R interface's ranges give the routine's bits too", {
  # A negative eta (some of lambda below zero: whole-matrix refreshes), a
  # step size above 1 (negative tau0), no iterations, and repeated pairs.
  cp <- shared_terms_corpus(D = 60L, W = 30L, words = 8L, seed = 3)
  cp <- lapply(cp, function(v) c(v, v[1:20]))
  cases <- list(
    list(num_topics = 4L, num_passes = 3L, batch_size = 7L, max_iter = 50L,
         tau0 = 1, kappa = 0.7, eta = -0.01, alpha = 0.3),
    list(num_topics = 5L, num_passes = 2L, batch_size = 9L, max_iter = 50L,
         tau0 = -0.5, kappa = 0.9, eta = 0.1, alpha = 0.3),
    list(num_topics = 6L, num_passes = 2L, batch_size = 11L, max_iter = 0L,
         tau0 = 2, kappa = 0.5, eta = 0.1, alpha = 0.3)
  )
  for (s in cases) {
    routine <- fit_and_seed(lda_online_routine, 6, cp, s)
    for (threads in thread_counts()) {
      expect_identical(fit_and_seed(threaded_fit, 6, cp, s, threads = threads),
                       routine, info = paste(unlist(s), collapse = " "))
    }
  }
})

test_that("leaving zero counts out changes no bit", {
  # Document 0 carries 3,000 zero-count terms, as the R interface pads the
  # terms no document uses; the engine leaves them out of its documents
  # under these settings, and keeps them when told to.
  cp <- shared_terms_corpus(D = 50L, W = 20L, words = 12L, seed = 4)
  cp$doc_ids <- c(cp$doc_ids, rep(0L, 3000L))
  cp$term_ids <- c(cp$term_ids, 20:3019)
  cp$counts <- c(cp$counts, rep(0L, 3000L))
  s <- list(num_topics = 16L, num_passes = 2L, batch_size = 8L, max_iter = 100L,
            tau0 = 1, kappa = 0.7, eta = 0.1, alpha = 0.2)
  on.exit(native_engine(keep_zero_counts = FALSE), add = TRUE)
  native_engine(keep_zero_counts = TRUE)
  kept <- fit_and_seed(threaded_fit, 8, cp, s, threads = 2L)
  native_engine(keep_zero_counts = FALSE)
  left_out <- fit_and_seed(threaded_fit, 8, cp, s, threads = 2L)
  expect_identical(left_out, kept)
  expect_identical(fit_and_seed(lda_online_routine, 8, cp, s), kept)
})

test_that("the generic kernels give the AVX2 kernels' bits", {
  skip_if_not(native_engine()$avx2, "no AVX2 build or no AVX2 on this CPU")
  cp <- shared_terms_corpus(D = 80L, W = 300L, words = 40L, seed = 5)
  s <- list(num_topics = 23L, num_passes = 2L, batch_size = 16L, max_iter = 100L,
            tau0 = 2, kappa = 0.7, eta = 0.05, alpha = 0.1)
  on.exit(native_engine(generic_kernels = FALSE), add = TRUE)
  expect_identical(native_engine(generic_kernels = TRUE)$kernels, "generic")
  generic <- fit_and_seed(threaded_fit, 9, cp, s, threads = 2L)
  expect_identical(native_engine(generic_kernels = FALSE)$kernels, "avx2")
  avx2 <- fit_and_seed(threaded_fit, 9, cp, s, threads = 2L)
  expect_identical(generic, avx2)
})

test_that("a failing minibatch reports the first failing document's error at every thread count", {
  # Document 7 has only zero counts, so with alpha = 0 its topic vector is 0
  # and digamma meets its pole; document 23 uses a term beyond the
  # vocabulary. Both sit in the one minibatch; the document order decides
  # which a fit of one document after the other meets first.
  cp <- shared_terms_corpus(D = 40L, W = 25L, words = 6L, seed = 6)
  cp$counts[cp$doc_ids == 7L] <- 0L
  cp$counts[cp$doc_ids != 7L] <- cp$counts[cp$doc_ids != 7L] + 1L
  cp$term_ids[which(cp$doc_ids == 23L)[2]] <- 1000L
  # One iteration, so that no other document's topic vector has time to
  # reach 0 without a prior.
  s <- list(num_topics = 5L, num_passes = 1L, batch_size = 40L, max_iter = 1L,
            tau0 = 1, kappa = 0.7, eta = 0.1, alpha = 0)
  failure <- function(fit, ...) {
    set.seed(seed)
    seen <- error_and_console(do.call(fit, c(cp, s, list(...))))
    list(class = class(seen$error), message = conditionMessage(seen$error),
         console = seen$console)
  }
  messages <- character()
  for (seed in 1:6) {
    routine <- failure(lda_online_routine)
    messages <- c(messages, routine$message)
    for (threads in thread_counts()) {
      expect_identical(failure(threaded_fit, threads = threads), routine,
                       info = paste("seed", seed, "threads", threads))
    }
  }
  # Both kinds of failure came first for some seed.
  expect_setequal(unique(messages), c(
    "Error in function boost::math::digamma<long double>(long double): Evaluation of function at pole 0",
    "Mat::elem(): index out of bounds"))
})

test_that("the threaded fit refuses a thread count below 1 and converts like the routine", {
  cp <- fixture_corpus()
  call <- function(threads, ...) {
    threaded_fit(cp$doc_ids, cp$term_ids, cp$counts, 2L, 1L, 4L, 50L,
                        1, 0.7, 0.1, 0.3, threads)
  }
  expect_error(call(0L), "threads must be at least 1, not 0", class = "std::invalid_argument")
  expect_error(call(NA_integer_), "threads must be at least 1, not NA")
  expect_error(call(1:2), "Expecting a single value: [extent=2].", fixed = TRUE)
  set.seed(1)
  expect_identical(call(2.7), { set.seed(1); call(2L) })
})

test_that("the default thread count follows the option, then the environment's limits, then the cores", {
  cores <- native_engine()$cores
  expect_gte(cores, 1L)
  withr_env <- function(vars, code) {
    old <- Sys.getenv(names(vars), unset = NA)
    on.exit(for (n in names(old)) {
      if (is.na(old[[n]])) Sys.unsetenv(n) else do.call(Sys.setenv, as.list(old[n]))
    })
    do.call(Sys.setenv, as.list(vars))
    code
  }
  old_option <- options(borvik.tane.threads = NULL)
  on.exit(options(old_option), add = TRUE)
  withr_env(c(OMP_THREAD_LIMIT = "", `_R_CHECK_LIMIT_CORES_` = ""), {
    expect_identical(default_threads(), cores)
    expect_identical(withr_env(c(OMP_THREAD_LIMIT = "1"), default_threads()), 1L)
    expect_identical(withr_env(c(OMP_THREAD_LIMIT = "100000"), default_threads()), cores)
    expect_identical(withr_env(c(`_R_CHECK_LIMIT_CORES_` = "TRUE"), default_threads()),
                     min(cores, 2L))
    expect_identical(withr_env(c(`_R_CHECK_LIMIT_CORES_` = "false"), default_threads()), cores)
    options(borvik.tane.threads = 7)
    expect_identical(withr_env(c(OMP_THREAD_LIMIT = "1"), default_threads()), 7L)
    options(borvik.tane.threads = 0)
    expect_error(default_threads(), "`options(borvik.tane.threads)` must be a single whole number of at least 1, not 0",
                 fixed = TRUE, class = "borvik_tane_input_error")
  })
})

test_that("threads must be a whole number of at least 1, in every function that takes it", {
  docs <- small_counts()
  set.seed(1)
  fit <- lda_online(docs, k = 2, passes = 1, threads = 1)
  calls <- list(
    function(threads) lda_online(docs, k = 2, passes = 1, threads = threads),
    function(threads) predict(fit, docs, threads = threads),
    function(threads) perplexity(fit, docs, threads = threads)
  )
  for (call in calls) {
    for (bad in list(0, 1.5, -2, NA, "2", c(1, 2), Inf, TRUE)) {
      expect_error(call(bad), "`threads` must be a single whole number of at least 1",
                   class = "borvik_tane_input_error")
    }
  }
  # The result does not depend on it.
  set.seed(1)
  expect_identical(lda_online(docs, k = 2, passes = 1, threads = 3)[c("lambda", "gamma")],
                   fit[c("lambda", "gamma")])
})

test_that("the routine lays out triplets in any order as the package's compressed rows", {
  # Each document's terms in increasing id order, whatever the order of the
  # triplets: shuffled triplets, with repeated pairs whose last count wins,
  # give the fit of the sorted rows bit for bit.
  cp <- shared_terms_corpus(D = 70L, W = 500L, words = 25L, seed = 8)
  cp <- lapply(cp, function(v) c(v, v[1:40]))
  cp$counts[length(cp$counts) - 0:39] <- 7L
  s <- list(num_topics = 9L, num_passes = 2L, batch_size = 8L, max_iter = 80L,
            tau0 = 2, kappa = 0.7, eta = 0.05, alpha = 0.2)
  rows_fit <- fit_and_seed(threaded_fit, 12, cp, s, threads = 2L)
  set.seed(4)
  for (round in 1:3) {
    shuffled <- lapply(cp, `[`, sample(length(cp$doc_ids)))
    # Within a pair, the order of its repeats decides the count: keep it.
    key <- shuffled$doc_ids * 1e4 + shuffled$term_ids
    last <- !duplicated(cp$doc_ids * 1e4 + cp$term_ids, fromLast = TRUE)
    wanted <- stats::setNames(cp$counts[last], (cp$doc_ids * 1e4 + cp$term_ids)[last])
    shuffled$counts <- unname(wanted[as.character(key)])
    expect_identical(fit_and_seed(lda_online_routine, 12, shuffled, s), rows_fit,
                     info = paste("round", round))
  }
})
