# Real interrupts, many of them, in one R session: a child R process runs
# long fits one after another and receives SIGINT at a different moment of
# each. Every fit must end as R's interrupt, the session must stay usable,
# and an ordinary fit afterwards must give what a fresh session gives.

# Two long fits: "deep" spends its time in the per-document loop, where the
# interrupt is checked; "wide" spends much of it drawing and blending 50 x
# 200,000 parameters and bringing expectation columns up to date, where it is
# not, so the interrupt waits for the next document. The data are made
# before a round starts, so that every SIGINT falls inside the routine.
long_fit_lines <- c(
  "long_fit_args <- function(shape) {",
  "  if (shape == 'deep') {",
  "    D <- 20L; W <- 500L",
  "    doc <- rep(seq_len(D) - 1L, each = W); term <- rep(seq_len(W) - 1L, times = D)",
  "    sizes <- list(20L, 100000L, 5L, 1000L)",
  "  } else {",
  "    D <- 8L; W <- 200000L",
  "    doc <- rep(seq_len(D) - 1L, each = W / D); term <- seq_len(W) - 1L",
  "    sizes <- list(50L, 100000L, 1L, 2L)",
  "  }",
  "  c(list(doc, term, as.integer(rpois(length(doc), 2))), sizes, list(1, 0.7, 0.01, 0.05))",
  "}",
  "long_fit <- function(a) {",
  "  .Call('_borvik_tane_lda_online_cpp', a[[1]], a[[2]], a[[3]], a[[4]], a[[5]], a[[6]],",
  "        a[[7]], a[[8]], a[[9]], a[[10]], a[[11]], PACKAGE = 'borvik.tane')",
  "}"
)

interrupt_rounds <- data.frame(
  shape = c("deep", "deep", "deep", "deep", "deep", "wide", "wide", "wide"),
  delay = c(0.05, 0.2, 0.5, 1.0, 2.0, 0.1, 0.6, 1.5)
)

# `setup` runs in the child before the rounds.
child_lines <- function(rounds, setup = character()) c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  setup,
  ordinary_fit_lines,
  long_fit_lines,
  sprintf("shapes <- c(%s)", paste(shQuote(rounds$shape), collapse = ", ")),
  "outcomes <- character(length(shapes))",
  "for (j in seq_along(shapes)) {",
  "  set.seed(j)",
  "  args <- long_fit_args(shapes[j])",
  "  outcomes[j] <- tryCatch({",
  "    file.create(file.path(child_dir, paste0('started-', j)))",
  "    long_fit(args)",
  "    'returned'",
  "  }, interrupt = function(e) 'interrupted',",
  "     error = function(e) paste('error:', conditionMessage(e)))",
  "  file.create(file.path(child_dir, paste0('ended-', j)))",
  "}",
  "save_result(list(outcomes = outcomes, after = ordinary_fit(),",
  "                 error_option_ran = file.exists(file.path(child_dir, 'error-option-ran'))),",
  "            'result.rds')"
)

# Sends SIGINT to the child `delay` seconds into each round; returns the
# child's record, or stops with what it wrote if it does not keep up.
interrupt_each_round <- function(rounds, setup = character()) {
  dir <- start_child(child_lines(rounds, setup))
  pid <- NA
  on.exit({
    if (!is.na(pid)) tools::pskill(pid, tools::SIGKILL)
    unlink(dir, recursive = TRUE)
  })
  gave_up <- function(what) {
    stop(what, "; the child wrote: ", paste(child_stderr(dir), collapse = "\n"))
  }
  if (!wait_for_file(file.path(dir, "pid"), 30)) gave_up("the child did not start")
  pid <- as.integer(readLines(file.path(dir, "pid")))
  for (j in seq_len(nrow(rounds))) {
    if (!wait_for_file(file.path(dir, paste0("started-", j)), 60)) {
      gave_up(paste("round", j, "did not start"))
    }
    Sys.sleep(rounds$delay[j])
    tools::pskill(pid, tools::SIGINT)
    ended <- file.path(dir, paste0("ended-", j))
    for (wait in 1:600) {
      if (file.exists(ended) || !tools::pskill(pid, 0L)) break
      Sys.sleep(0.1)
    }
    if (!file.exists(ended)) {
      gave_up(paste("round", j, if (tools::pskill(pid, 0L)) "did not stop after SIGINT"
                                else "ended R itself"))
    }
  }
  if (!wait_for_file(file.path(dir, "result.rds"), 60)) gave_up("no result")
  c(readRDS(file.path(dir, "result.rds")), list(stderr = child_stderr(dir)))
}

test_that("SIGINT at any moment of long fits always ends as R's interrupt and R goes on", {
  skip_on_os("windows")
  skip_on_cran()
  seen <- interrupt_each_round(interrupt_rounds)
  expect_identical(seen$outcomes, rep("interrupted", nrow(interrupt_rounds)))
  expect_identical(seen$after, fresh_ordinary_fit())
})

test_that("an interrupt the caller handles prints nothing and runs no error option", {
  skip_on_os("windows")
  skip_on_cran()
  # As with an interrupt of plain R code inside tryCatch(): R's options(error)
  # is for errors nobody handles (a batch script's q(status = 1), recover()),
  # and the console stays silent.
  marker <- "file.create(file.path(child_dir, 'error-option-ran'))"
  seen <- interrupt_each_round(
    data.frame(shape = c("deep", "wide"), delay = c(0.3, 0.3)),
    setup = sprintf("options(error = quote(%s))", marker))
  expect_identical(seen$outcomes, c("interrupted", "interrupted"))
  expect_false(seen$error_option_ran)
  expect_identical(seen$stderr, character())
})

test_that("a time limit met during a fit is R's own time-limit error", {
  # setTimeLimit() (and so R.utils::withTimeout) is checked where interrupts
  # are: R raises "reached elapsed time limit" there, an error the caller can
  # catch, as it does in plain R code.
  D <- 20L
  W <- 500L
  doc <- rep(seq_len(D) - 1L, each = W)
  term <- rep(seq_len(W) - 1L, times = D)
  set.seed(1)
  counts <- as.integer(rpois(D * W, 2))
  console <- utils::capture.output(type = "message", outcome <- tryCatch({
    setTimeLimit(elapsed = 0.5, transient = TRUE)
    lda_call(doc, term, counts, num_topics = 20L, num_passes = 100000L,
             batch_size = 5L, max_iter = 1000L)
  }, error = conditionMessage, interrupt = function(e) "an interrupt"))
  setTimeLimit()
  expect_identical(outcome, "reached elapsed time limit")
  expect_identical(console, character())
  set.seed(2)
  expect_named(lda_call(c(0L, 1L), c(0L, 1L), c(3L, 4L)), c("Lambda", "Gamma"))
})
