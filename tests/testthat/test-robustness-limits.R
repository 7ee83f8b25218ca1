# Threads, memory and process limits: child R processes under ulimit -v or
# a limit on processes, and thread counts far above the cores, must end in
# a result or the package's error, never in a dead R session.

limits_child_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  "x <- borvik.tane::brown_dtm[1:100, ]",
  "outcome <- function(code) tryCatch({ force(code); 'done' },",
  "  error = function(e) paste0(class(e)[1], ': ', conditionMessage(e)))",
  "threads <- as.numeric(commandArgs(TRUE)[1])",
  "options(borvik.tane.check_memory = FALSE)",
  "set.seed(1)",
  "fit <- NULL",
  "seen <- c(fit = outcome(fit <- lda_online(x, k = 4, passes = 1, threads = threads)),",
  "          predict = outcome(predict(fit, x[1:20, ], threads = threads)),",
  "          perplexity = outcome(perplexity(fit, x[1:20, ], threads = threads)))",
  "save_result(list(seen = seen, lambda = fit$lambda), 'result.rds')"
)

# The same fit on one thread, in this process.
one_thread_lambda <- function() {
  set.seed(1)
  lda_online(borvik.tane::brown_dtm[1:100, ], k = 4, passes = 1, threads = 1)$lambda
}

expect_threads_survive <- function(prefix, info) {
  seen <- child_result(start_child(limits_child_lines, prefix, args = "64"))
  expect_identical(seen$seen, c(fit = "done", predict = "done", perplexity = "done"),
                   info = info)
  expect_identical(seen$lambda, one_thread_lambda(), info = info)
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
  # A wrapper between the child's shell and R: makes the child's directory
  # writable by nobody, then runs R as nobody under the limit.
  wrapper <- tempfile(fileext = ".sh")
  on.exit(unlink(wrapper), add = TRUE)
  writeLines(c(
    "assignment=$1; shift; shift  # R_LIBS=..., then exec",
    "chmod 777 \"$(dirname \"$3\")\"",
    "exec setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc=12 env \"$assignment\" \"$@\""),
    wrapper)
  # nobody must also pass through this session's temporary directory.
  old_mode <- file.info(tempdir())$mode
  Sys.chmod(tempdir(), "711")
  on.exit(Sys.chmod(tempdir(), old_mode), add = TRUE)
  dir <- start_child(limits_child_lines, paste("sh", shQuote(wrapper)), args = "64")
  seen <- child_result(dir)
  expect_identical(seen$seen, c(fit = "done", predict = "done", perplexity = "done"))
  expect_identical(seen$lambda, one_thread_lambda())
  expect_identical(seen$stderr, character())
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

# A child under an address-space limit runs `code_lines` (which set
# `outcome`) and saves what came of it.
limited_outcome <- function(code_lines, headroom_kb = 600000) {
  probe <- child_result(start_child(c(
    "suppressPackageStartupMessages(library(borvik.tane))",
    "save_result(list(kb = as.numeric(gsub('[^0-9]', '', grep('^VmSize:', readLines('/proc/self/status'), value = TRUE)))), 'result.rds')")))
  child_result(start_child(c(
    "suppressPackageStartupMessages(library(borvik.tane))",
    "outcome <- function(code) tryCatch({ force(code); 'done' },",
    "  error = function(e) list(class = class(e), message = conditionMessage(e)))",
    code_lines,
    "save_result(list(seen = seen), 'result.rds')"),
    sprintf("ulimit -v %.0f;", probe$kb + headroom_kb)))
}

test_that("coherence() with n beyond memory and perplexity() of a 2e8-word document are the package's errors", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_on_cran()
  skip_if(instrumented(), "the sanitizers and memcheck need their own address space")
  seen <- limited_outcome(c(
    "set.seed(1)",
    "# 30,000 terms: all n = 1e6 top terms would need a 3.6 GB table.",
    "x <- Matrix::sparseMatrix(i = rep(1:60, each = 500), j = 1:30000, x = 1,",
    "                          dimnames = list(NULL, paste0('w', 1:30000)))",
    "fit <- lda_online(x, k = 2, passes = 1, threads = 1)",
    "long <- Matrix::sparseMatrix(i = c(1, 1, 1), j = 1:3, x = c(1e8, 5e7, 5e7),",
    "                             dims = c(1, 30000), dimnames = list('the long one', colnames(x)))",
    "seen <- list(coherence = outcome(coherence(fit, x, n = 1e6)),",
    "             small = outcome(coherence(fit, x, n = 10)),",
    "             perplexity = outcome(perplexity(fit, long, threads = 1)))"))$seen
  expect_identical(seen$small, "done")
  expect_s3_class(structure(list(), class = seen$coherence$class), "borvik_tane_input_error")
  expect_match(seen$coherence$message, "Counting the pairs of 30,000 top terms needs about 3.6 GB of memory")
  expect_s3_class(structure(list(), class = seen$perplexity$class), "borvik_tane_input_error")
  expect_match(seen$perplexity$message,
               "document 1 (\"the long one\") of `newdata` (200,000,000 words) for completion", fixed = TRUE)
  expect_match(seen$perplexity$message, "memory")
})

test_that("coherence() checks for interrupts while it counts", {
  skip_on_cran()
  # 400 documents holding all 4,000 terms: 3.2 billion pair counts per
  # topic, many seconds of counting, ended by the time limit at R's next
  # interrupt check.
  x <- Matrix::sparseMatrix(i = rep(1:400, each = 4000), j = rep(1:4000, 400), x = 1,
                            dimnames = list(NULL, paste0("w", 1:4000)))
  set.seed(1)
  fit <- lda_online(x[1:20, ], k = 2, passes = 1, threads = 1)
  started <- proc.time()[["elapsed"]]
  setTimeLimit(elapsed = 1, transient = TRUE)
  seen <- tryCatch(coherence(fit, x, n = 4000), error = conditionMessage)
  setTimeLimit(elapsed = Inf)
  expect_match(seen, "elapsed time limit")
  # Ended inside the count, well before its end.
  expect_lt(proc.time()[["elapsed"]] - started, 5)
})

test_that("the memory check keeps the margin measured over real fits", {
  # Brown at k = 4,600 needs about 9% more than its estimate (see
  # tools/fit-memory.R): with only 10% more than the estimate left below R's
  # vector heap limit the fit must be refused at once, not run out of memory.
  counts <- count_matrix(brown_dtm)
  estimate <- fit_memory_bytes(fit_rows(counts), nrow(counts), ncol(counts),
                               4600, 128, 1)
  used <- gc(full = TRUE)["Vcells", 1L] * 8
  old_limit <- mem.maxVSize()
  on.exit(mem.maxVSize(old_limit), add = TRUE)
  mem.maxVSize((used + 1.1 * estimate[["r_heap"]]) / 2^20)
  expect_error(lda_online(brown_dtm, k = 4600, batch_size = 128, threads = 1),
               "`k` = 4600 topics over 11,833 terms and 4,019 documents need about",
               class = "borvik_tane_input_error")
})
