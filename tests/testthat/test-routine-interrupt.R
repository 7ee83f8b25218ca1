# Real interrupts, many of them, in one R session: a child R process runs
# long fits one after another and receives SIGINT at a different moment of
# each. Every fit must end as R's interrupt, having advanced the generator by
# a prefix of its draws; the session must stay usable and silent, and an
# ordinary fit afterwards must give what a fresh session gives.

# The long fits. "deep" spends its time in the per-document loop, where the
# interrupt is checked; "wide" spends much of it drawing and blending 50 x
# 200,000 parameters and bringing expectation columns up to date, where it is
# not, so the interrupt waits for the next document. "bounded" is "deep" over
# more terms with a pass count low enough (yet many seconds of work) that
# replaying every draw it could make is quick, for the check of the
# generator's state. "dense": every document has every term; "split": the
# terms are shared out among the documents.
long_fits <- list(
  deep = list(D = 20L, W = 500L, layout = "dense", K = 20L, passes = 100000L,
              batch_size = 5L, max_iter = 1000L),
  wide = list(D = 8L, W = 200000L, layout = "split", K = 50L, passes = 100000L,
              batch_size = 1L, max_iter = 2L),
  bounded = list(D = 20L, W = 2000L, layout = "dense", K = 20L, passes = 1000L,
                 batch_size = 5L, max_iter = 1000L)
)

# The data of a long fit, made before its round starts, so that every SIGINT
# falls inside the routine; then the fit itself. Both run in the child.
long_fit_data <- function(s) {
  dense <- s$layout == "dense"
  doc <- rep(seq_len(s$D) - 1L, each = if (dense) s$W else s$W / s$D)
  term <- if (dense) rep(seq_len(s$W) - 1L, times = s$D) else seq_len(s$W) - 1L
  list(doc = doc, term = term, counts = as.integer(rpois(length(doc), 2)))
}
long_fit <- function(x, s) {
  borvik.tane:::lda_online_routine(x$doc, x$term, x$counts, s$K, s$passes,
                                   s$batch_size, s$max_iter, 1, 0.7, 0.01, 0.05)
}

interrupt_rounds <- data.frame(
  shape = c("deep", "deep", "deep", "deep", "deep", "wide", "wide", "wide", "bounded"),
  delay = c(0.05, 0.2, 0.5, 1.0, 2.0, 0.1, 0.6, 1.5, 0.5)
)

# `setup` runs in the child before the rounds. Each round records the
# generator's state before and after its fit.
child_lines <- function(rounds, setup = character()) c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  setup,
  definition_lines(ordinary_fit = ordinary_fit, long_fits = long_fits,
                   long_fit_data = long_fit_data, long_fit = long_fit),
  sprintf("shapes <- %s", deparse1(rounds$shape)),
  "outcomes <- character(length(shapes))",
  "seeds <- vector('list', length(shapes))",
  "for (j in seq_along(shapes)) {",
  "  set.seed(j)",
  "  x <- long_fit_data(long_fits[[shapes[j]]])",
  "  start <- .Random.seed",
  "  outcomes[j] <- tryCatch({",
  "    file.create(file.path(child_dir, paste0('started-', j)))",
  "    long_fit(x, long_fits[[shapes[j]]])",
  "    'returned'",
  "  }, interrupt = function(e) 'interrupted',",
  "     error = function(e) paste('error:', conditionMessage(e)))",
  "  seeds[[j]] <- list(start = start, end = .Random.seed)",
  "  file.create(file.path(child_dir, paste0('ended-', j)))",
  "}",
  "save_result(list(outcomes = outcomes, seeds = seeds, after = ordinary_fit(),",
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
  child_result(dir, seconds = 60)
}

test_that("SIGINT at any moment of long fits always ends as R's interrupt and R goes on", {
  skip_on_os("windows")
  skip_on_cran()
  seen <- interrupt_each_round(interrupt_rounds)
  expect_identical(seen$outcomes, rep("interrupted", nrow(interrupt_rounds)))
  for (j in which(interrupt_rounds$shape == "bounded")) {
    s <- long_fits$bounded
    expect_true(is_prefix_of_fit_draws(seen$seeds[[j]]$start, seen$seeds[[j]]$end,
                                       s$K, s$W, s$D, s$passes),
                label = paste("the generator's state after round", j))
  }
  expect_as_fresh_session(seen$after, child = TRUE)
  expect_identical(seen$stderr, character())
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
  set.seed(1)
  x <- long_fit_data(long_fits$deep)
  console <- utils::capture.output(type = "message", outcome <- tryCatch({
    setTimeLimit(elapsed = 0.5, transient = TRUE)
    long_fit(x, long_fits$deep)
  }, error = conditionMessage, interrupt = function(e) "an interrupt"))
  setTimeLimit()
  expect_identical(outcome, "reached elapsed time limit")
  expect_identical(console, character())
  expect_as_fresh_session(ordinary_fit())
})
