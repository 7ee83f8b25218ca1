# Real interrupts of the threaded fit, predict() and perplexity(), at 1 and
# 8 threads: a child R process runs long calls one after another and gets a
# SIGINT during each. Every call must end as R's interrupt within 0.2 s of
# the signal, leave no thread working, and leave R as it was: an ordinary
# fit afterwards gives what a fresh session gives.

threaded_interrupt_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  definition_lines(ordinary_fit = ordinary_fit, rows_of_triplets = rows_of_triplets,
                   threaded_fit = threaded_fit, fit_of_parts = fit_of_parts),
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
  "    counts <- as.integer(rpois(length(doc), 2) + 1L)",
  "    return(function() threaded_fit(doc, term, counts, sizes$K,",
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
