# A real interrupt: a child R process runs a long fit, receives SIGINT, and
# reports what it saw. The fit must end as R's own interrupt, R must stay
# usable, and the seed must have advanced by a prefix of the fit's draws.

# The child's fit: 200 passes over 20 documents of 2,000 terms, seconds of
# work, so that an interrupt half a second in lands inside it, and bounded, so
# that the replay below covers every draw it could have made.
child_sizes <- list(D = 20L, W = 2000L, K = 20L, passes = 200L)

run_child_until_interrupted <- function(dir) {
  script <- file.path(dir, "child.R")
  writeLines(c(
    "library(borvik.tane)",
    sprintf("D <- %dL; W <- %dL; K <- %dL", child_sizes$D, child_sizes$W, child_sizes$K),
    "docs <- rep(seq_len(D) - 1L, each = W)",
    "terms <- rep(seq_len(W) - 1L, times = D)",
    "set.seed(99)",
    "counts <- as.integer(rpois(D * W, 2))",
    "set.seed(1)",
    sprintf("writeLines(as.character(Sys.getpid()), '%s')", file.path(dir, "pid")),
    "outcome <- tryCatch(",
    sprintf("  .Call('_borvik_tane_lda_online_cpp', docs, terms, counts, K, %dL,", child_sizes$passes),
    "        5L, 1000L, 1, 0.7, 0.01, 0.05, PACKAGE = 'borvik.tane'),",
    "  interrupt = function(e) 'interrupted')",
    "seed_after_interrupt <- .Random.seed",
    "set.seed(2)",
    "small <- .Call('_borvik_tane_lda_online_cpp', c(0L, 1L), c(0L, 1L), c(3L, 4L),",
    "               2L, 3L, 1L, 50L, 1, 0.7, 0.5, 0.5, PACKAGE = 'borvik.tane')",
    sprintf("saveRDS(list(outcome = outcome, seed = seed_after_interrupt, small = small), '%s')",
            file.path(dir, "result.rds"))
  ), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  env <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  system2(rscript, c("--vanilla", shQuote(script)), env = env, wait = FALSE,
          stdout = file.path(dir, "stdout"), stderr = file.path(dir, "stderr"))
  pid_file <- file.path(dir, "pid")
  for (i in 1:600) if (file.exists(pid_file) && length(readLines(pid_file)) == 1) break else Sys.sleep(0.05)
  pid <- as.integer(readLines(pid_file))
  Sys.sleep(0.5)  # the pid is written just before the fit starts
  tools::pskill(pid, tools::SIGINT)
  result_file <- file.path(dir, "result.rds")
  for (i in 1:1200) if (file.exists(result_file)) break else Sys.sleep(0.05)
  Sys.sleep(0.2)
  readRDS(result_file)
}

# Is `seed` the state after some prefix of the draws of a fit with these
# sizes, started from set.seed(1)? Replays the draws one by one.
is_prefix_of_fit_draws <- function(seed, K, W, D, max_passes) {
  same <- function() identical(get(".Random.seed", envir = globalenv()), seed)
  set.seed(1)
  rgamma(K * W, 100, scale = 0.01)
  for (pass in seq_len(max_passes)) {
    runif(1)
    for (i in seq_len(2 * D * K)) {
      rgamma(1, 100, scale = 0.01)
      if (same()) return(TRUE)
    }
  }
  FALSE
}

test_that("SIGINT during a fit ends it as R's interrupt and R goes on", {
  skip_on_os("windows")
  skip_on_cran()
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)

  seen <- run_child_until_interrupted(dir)
  expect_identical(seen$outcome, "interrupted")
  expect_true(with(child_sizes, is_prefix_of_fit_draws(seen$seed, K, W, D, passes)))

  set.seed(2)
  fresh <- lda_call(c(0L, 1L), c(0L, 1L), c(3L, 4L), num_topics = 2L,
                    num_passes = 3L, batch_size = 1L, eta = 0.5, alpha = 0.5)
  expect_identical(seen$small, fresh)
  expect_false(any(grepl("error", readLines(file.path(dir, "stderr")), ignore.case = TRUE)))
})
