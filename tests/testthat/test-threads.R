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

test_that("lda_online(), calling back after every minibatch, keeps the bits at every thread count", {
  # The fit R users make: a progress and a checkpoint callback between the
  # minibatches, which must see R's generator where the plain loops leave
  # it, many minibatches a pass over thousands of terms, and a stream whose
  # chunks bring new terms to the model it keeps between them.
  old <- options(borvik.tane.schedule_warnings = FALSE)
  on.exit(options(old), add = TRUE)
  x <- borvik.tane:::count_matrix(brown_dtm[1:120, ])
  x <- x[, Matrix::colSums(x) > 0]
  settings <- list(num_topics = 12L, num_passes = 2L, batch_size = 16L,
                   max_iter = 50L, tau0 = 4, kappa = 0.6, eta = 0.05, alpha = 0.2)
  triplets <- list(doc_ids = x@i, term_ids = rep.int(seq_len(ncol(x)) - 1L, diff(x@p)),
                   counts = as.integer(x@x))
  routine <- fit_and_seed(lda_online_routine, 3, triplets, settings)
  chunks <- lapply(split(seq_len(nrow(x)), rep(1:3, each = 40)), function(rows) {
    chunk <- x[rows, ]
    chunk[, Matrix::colSums(chunk) > 0]
  })
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path), add = TRUE)
  online <- function(data, threads) {
    set.seed(3)
    fit <- lda_online(data, k = 12, schedule = "online", passes = 2, batch_size = 16,
                      max_iter = 50, tau0 = 4, kappa = 0.6, eta = 0.05, alpha = 0.2,
                      threads = threads, checkpoint = path, checkpoint_every = 1)
    list(fit = list(Lambda = unname(fit$lambda), Gamma = unname(fit$gamma)),
         seed = .Random.seed, terms = colnames(fit$lambda))
  }
  streamed <- online(unname(chunks), 1L)
  expect_gt(length(streamed$terms), ncol(chunks[[1]]))
  for (threads in thread_counts()) {
    fit <- online(x, threads)
    expect_identical(fit[c("fit", "seed")], routine, info = paste("threads", threads))
    expect_identical(online(unname(chunks), threads), streamed,
                     info = paste("stream, threads", threads))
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
                     rows_of_triplets = rows_of_triplets, threaded_fit = threaded_fit,
                     fit_of_rows = fit_of_rows),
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

# Threads, memory and process limits: child R processes under ulimit -v or
# a limit on processes, and thread counts far above the cores, must end in
# a result or the package's error, never in a dead R session.

# The variational fit: under a limit on processes the collapsed sweeps'
# threads leave R's exit unable to fork for its temporary directory's
# removal ("sh: 1: Cannot fork" on the child's stderr), which is R's own
# cleanup and not what these tests are about.
# Both methods in one process, so that the second fit's team is sized while
# the first one's threads still exist; R's exit must still be able to start
# the shell that removes its temporary directory (an empty stderr).
limits_child_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  "x <- borvik.tane::brown_dtm[1:100, ]",
  "outcome <- function(code) tryCatch({ force(code); 'done' },",
  "  error = function(e) paste0(class(e)[1], ': ', conditionMessage(e)))",
  "threads <- as.numeric(commandArgs(TRUE)[1])",
  "options(borvik.tane.check_memory = FALSE)",
  "seen <- list(); lambda <- list()",
  "for (method in c('vb', 'cvb0')) {",
  "  set.seed(1)",
  "  fit <- NULL",
  "  seen[[method]] <- c(fit = outcome(fit <- lda_online(x, k = 4, passes = 1, threads = threads, method = method)),",
  "                      predict = outcome(predict(fit, x[1:20, ], threads = threads)),",
  "                      perplexity = outcome(perplexity(fit, x[1:20, ], threads = threads)))",
  "  lambda[[method]] <- fit$lambda",
  "}",
  "save_result(list(seen = seen, lambda = lambda), 'result.rds')"
)

# The same fits on one thread, in this process.
one_thread_lambdas <- function() {
  sapply(c("vb", "cvb0"), function(method) {
    set.seed(1)
    lda_online(borvik.tane::brown_dtm[1:100, ], k = 4, passes = 1, threads = 1,
               method = method)$lambda
  }, simplify = FALSE)
}

all_done <- list(vb = c(fit = "done", predict = "done", perplexity = "done"),
                 cvb0 = c(fit = "done", predict = "done", perplexity = "done"))

expect_threads_survive <- function(prefix, info) {
  seen <- child_result(start_child(limits_child_lines, prefix, args = "64"))
  expect_identical(seen$seen, all_done, info = info)
  expect_identical(seen$lambda, one_thread_lambdas(), info = info)
  expect_identical(seen$stderr, character(), info = info)
}

test_that("64 threads under an address-space limit give the fit instead of ending R", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_on_cran()
  skip_if(instrumented(), "the sanitizers and memcheck need their own address space")
  # 200 MB above a fresh child's size: room for the fit, not for 63 thread
  # stacks of 8 MB on top of it.
  probe <- child_result(start_child(c(
    "suppressPackageStartupMessages(library(borvik.tane))",
    "save_result(list(kb = as.numeric(gsub('[^0-9]', '', grep('^VmSize:', readLines('/proc/self/status'), value = TRUE)))), 'result.rds')")))
  expect_threads_survive(sprintf("ulimit -v %.0f;", probe$kb + 200000), "ulimit -v")
})

test_that("64 threads under a limit on processes give the fit instead of ending R", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_on_cran()
  skip_if(instrumented(), "the sanitizers and memcheck start threads of their own")
  # The limit binds only a user without the privilege to exceed it: as root
  # the child runs as nobody.
  skip_if(Sys.which("prlimit") == "" || Sys.which("setpriv") == "", "no prlimit or setpriv")
  root <- identical(unname(Sys.info()[["effective_user"]]), "root")
  skip_if_not(root, "a limit on processes needs a user of its own to bind")
  # Below the cores the child may use, so that the limit binds the team (R
  # needs a few to start, and 3 to exit: R, a shell, and the removal it runs).
  limit <- max(6L, min(12L, usable_cores() - 1L))
  # A wrapper between the child's shell and R: makes the child's directory
  # writable by nobody, then runs R as nobody under the limit.
  wrapper <- tempfile(fileext = ".sh")
  on.exit(unlink(wrapper), add = TRUE)
  writeLines(c(
    "assignment=$1; shift; shift  # R_LIBS=..., then exec",
    "chmod 777 \"$(dirname \"$3\")\"",
    sprintf("exec setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc=%d env \"$assignment\" \"$@\"",
            limit)),
    wrapper)
  # nobody must also pass through this session's temporary directory.
  old_mode <- file.info(tempdir())$mode
  Sys.chmod(tempdir(), "711")
  on.exit(Sys.chmod(tempdir(), old_mode), add = TRUE)
  expect_threads_survive(paste("sh", shQuote(wrapper)), paste0("prlimit --nproc=", limit))
})

test_that("threads far above the cores are capped, not refused as a memory error", {
  cores <- native_engine()$cores
  docs <- small_counts()
  set.seed(2)
  fit <- lda_online(docs, k = 2, passes = 1, threads = 1)
  expect_identical(threads_arg(1e9), usable_cores())
  expect_identical(threads_arg(.Machine$integer.max), usable_cores())
  expect_lte(usable_cores(), cores)
  set.seed(2)
  expect_identical(lda_online(docs, k = 2, passes = 1, threads = 1e9)[c("lambda", "gamma")],
                   fit[c("lambda", "gamma")])
  # (one of the documents is empty, which predict() says)
  predicted <- function(threads) {
    suppressWarnings(predict(fit, docs, threads = threads),
                     classes = "borvik_tane_unknown_terms")
  }
  expect_identical(predicted(1e7), predicted(1))
  # The memory estimate counts the threads that will run.
  counts <- count_matrix(docs)
  expect_identical(
    fit_memory_bytes(fit_rows(counts), 5L, 6L, 2L, 5L, threads_arg(1e9)),
    fit_memory_bytes(fit_rows(counts), 5L, 6L, 2L, 5L, cores))
})

test_that("with OMP_PROC_BIND set the cores are the runtime's places, not the one core it binds R to", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_on_cran()
  skip_if_not(native_engine()$openmp, "built without OpenMP")
  lines <- c("save_result(list(cores = borvik.tane:::native_engine()$cores,",
             "                  default = borvik.tane:::default_threads()), 'result.rds')")
  for (bind in c("true", "close", "spread")) {
    seen <- child_result(start_child(lines, sprintf("unset OMP_THREAD_LIMIT _R_CHECK_LIMIT_CORES_; OMP_PROC_BIND=%s", bind)))
    expect_identical(seen$cores, native_engine()$cores, info = bind)
    expect_identical(seen$default, native_engine()$cores, info = bind)
  }
  # OMP_PLACES chooses the places, and so the cores.
  allowed <- grep("^Cpus_allowed_list:", readLines("/proc/self/status"), value = TRUE)
  skip_if_not(grepl("^Cpus_allowed_list:[[:space:]]*0-", allowed), "cores 0 and 1 are not both this process's")
  seen <- child_result(start_child(lines, "unset OMP_THREAD_LIMIT _R_CHECK_LIMIT_CORES_; OMP_PROC_BIND=true OMP_PLACES='{0},{1}'"))
  expect_identical(seen$cores, 2L)
})

# Real interrupts of the threaded fit, predict() and perplexity(), at 1 and
# 8 threads: a child R process runs long calls one after another and gets a
# SIGINT during each. Every call must end as R's interrupt within 0.2 s of
# the signal, leave no thread working, and leave R as it was: an ordinary
# fit afterwards gives what a fresh session gives.

threaded_interrupt_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  definition_lines(ordinary_fit = ordinary_fit, rows_of_triplets = rows_of_triplets,
                   fit_of_rows = fit_of_rows, fit_of_parts = fit_of_parts),
  "long_call <- function(shape, threads) {",
  "  if (shape %in% c('draws', 'fit', 'wide')) {",
  "    sizes <- switch(shape,",
  "      # 20 million start draws for lambda: the constructor alone takes a second",
  "      draws = list(D = 20L, W = 20000L, K = 1000L, passes = 1L, batch = 5L, iter = 10L),",
  "      # the per-document fixed points",
  "      fit = list(D = 20L, W = 500L, K = 20L, passes = 100000L, batch = 5L, iter = 1000L),",
  "      # the blend and the expectation columns of 50 x 200,000 parameters",
  "      wide = list(D = 8L, W = 200000L, K = 50L, passes = 100000L, batch = 1L, iter = 2L))",
  "    doc <- rep(seq_len(sizes$D) - 1L, each = sizes$W / sizes$D)",
  "    term <- seq_len(sizes$W) - 1L",
  "    if (shape == 'fit') {",
  "      doc <- rep(seq_len(sizes$D) - 1L, each = sizes$W)",
  "      term <- rep(seq_len(sizes$W) - 1L, times = sizes$D)",
  "    }",
  "    # Rows made before the call: R's own work on 200,000 triplets (and its",
  "    # garbage collector, which no signal interrupts) is not the fit's.",
  "    rows <- rows_of_triplets(doc, term, as.integer(rpois(length(doc), 2) + 1L))",
  "    return(function() fit_of_rows(rows, sizes$K,",
  "      sizes$passes, sizes$batch, sizes$iter, 1, 0.7, 0.01, 0.05, threads))",
  "  }",
  "  # 8,000 documents under 300 loosely separated topics: seconds of fixed points",
  "  # even on 8 threads (at 2,000, perplexity() could end before the signal came)",
  "  K <- 300L; W <- 2000L",
  "  lambda <- matrix(rgamma(K * W, shape = 0.3) + 0.01, K, W,",
  "                   dimnames = list(paste0('topic', seq_len(K)), paste0('w', seq_len(W))))",
  "  x <- Matrix::rsparsematrix(8000, W, density = 0.1, rand.x = function(n) rpois(n, 2) + 1)",
  "  dimnames(x) <- list(paste0('d', seq_len(8000)), colnames(lambda))",
  "  settings <- list(k = K, passes = 1L, batch_size = 1L, max_iter = 1000L,",
  "                   tau0 = 10, kappa = 0.7, eta = 0.1, alpha = 0.01)",
  "  fit <- fit_of_parts(lambda, matrix(1, 1, K), x[1, , drop = FALSE], settings)",
  "  if (shape == 'predict') function() predict(fit, x, threads = threads)",
  "  else function() perplexity(fit, x, threads = threads)",
  "}",
  "rounds <- read.csv(file.path(child_dir, 'rounds.csv'), stringsAsFactors = FALSE)",
  "outcomes <- character(nrow(rounds)); busy <- numeric(nrow(rounds))",
  "cpu <- function() sum(proc.time()[c('user.self', 'sys.self')])",
  "for (j in seq_len(nrow(rounds))) {",
  "  set.seed(j)",
  "  f <- long_call(rounds$shape[j], rounds$threads[j])",
  "  file.create(file.path(child_dir, paste0('started-', j)))",
  "  outcomes[j] <- tryCatch({ f(); 'returned' },",
  "    interrupt = function(e) 'interrupted',",
  "    error = function(e) paste('error:', conditionMessage(e)))",
  "  ended <- as.numeric(Sys.time())",
  "  writeLines(format(ended, digits = 17), file.path(child_dir, paste0('ended-', j, '.part')))",
  "  file.rename(file.path(child_dir, paste0('ended-', j, '.part')), file.path(child_dir, paste0('ended-', j)))",
  "  # CPU time the process spends in the next 0.3 s, while R only sleeps:",
  "  # a thread still computing would add up to 0.3 s.",
  "  before <- cpu(); Sys.sleep(0.3); busy[j] <- cpu() - before",
  "}",
  "save_result(list(outcomes = outcomes, busy = busy, after = ordinary_fit()), 'result.rds')"
)

test_that("SIGINT ends a threaded fit, predict() or perplexity() within 0.2 s at 1 and 8 threads", {
  skip_on_os("windows")
  skip_on_cran()
  # Memcheck and ASan builds are too slow for the time limit. Under
  # ThreadSanitizer (tools/sanitize.sh --threads) the run is for the
  # threads' hand-over at an interrupt, and the package's code runs several
  # times slower: there the limit is 1 s.
  thread_sanitizer <- identical(Sys.getenv("BORVIK_TANE_INSTRUMENTED"), "thread-sanitizer")
  skip_if(instrumented() && !thread_sanitizer,
          "memcheck and ASan builds are too slow for the time limit")
  limit <- if (thread_sanitizer) 1 else 0.2
  rounds <- expand.grid(threads = c(1L, 8L),
                        shape = c("draws", "fit", "wide", "predict", "perplexity"),
                        stringsAsFactors = FALSE)
  dir <- start_child(threaded_interrupt_lines)
  pid <- NA
  on.exit({
    if (!is.na(pid)) tools::pskill(pid, tools::SIGKILL)
    unlink(dir, recursive = TRUE)
  })
  write.csv(rounds, file.path(dir, "rounds.csv"), row.names = FALSE)
  gave_up <- function(what) {
    stop(what, "; the child wrote: ", paste(child_stderr(dir), collapse = "\n"))
  }
  if (!wait_for_file(file.path(dir, "pid"), 30)) gave_up("the child did not start")
  pid <- as.integer(readLines(file.path(dir, "pid")))
  latency <- numeric(nrow(rounds))
  for (j in seq_len(nrow(rounds))) {
    if (!wait_for_file(file.path(dir, paste0("started-", j)), 120)) {
      gave_up(paste("round", j, "did not start"))
    }
    Sys.sleep(0.4)
    sent <- as.numeric(Sys.time())
    tools::pskill(pid, tools::SIGINT)
    if (!wait_for_file(file.path(dir, paste0("ended-", j)), 60)) {
      gave_up(paste("round", j, "did not end after SIGINT"))
    }
    latency[j] <- as.numeric(readLines(file.path(dir, paste0("ended-", j)))) - sent
  }
  if (!wait_for_file(file.path(dir, "result.rds"), 60)) gave_up("no result")
  seen <- readRDS(file.path(dir, "result.rds"))
  info <- paste(rounds$shape, rounds$threads, "threads")
  expect_identical(seen$outcomes, rep("interrupted", nrow(rounds)))
  for (j in seq_len(nrow(rounds))) {
    expect_lt(latency[j], limit, label = paste("seconds from SIGINT to the end,", info[j]))
    expect_lt(seen$busy[j], 0.1, label = paste("CPU seconds after the call,", info[j]))
  }
  expect_as_fresh_session(seen$after, child = TRUE)
  expect_identical(child_stderr(dir), character())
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
