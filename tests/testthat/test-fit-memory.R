# The memory check of fits and scores (R/fit_memory.R): what a fit needs
# against what this process may take, read from every limit there is; a
# fit or a score too large refused at once with the package's error
# naming what to change; and the margin over real fits.

test_that("a fit larger than the memory available is refused at once, naming `k` and both sizes", {
  needed <- function(k) {
    counts <- count_matrix(brown_dtm)
    fit_memory_bytes(fit_rows(counts), nrow(counts), ncol(counts), k, 128,
                     default_threads())[["total"]]
  }
  size <- "[0-9.]+ [kMGTPE]?B"
  message <- paste0("`k` = %s topics over 11,833 terms and 4,019 documents need about ", size,
                    " of memory for the fit, but only about ", size,
                    " are available to this R process \\(by .*\\)\\. Use a smaller `k`.*",
                    "options\\(borvik.tane.check_memory = FALSE\\) skips this check")
  # k = 2^31 - 1 used to reach the routine and fail there with
  # std::bad_alloc; k = 1e5 would touch about 45 GB.
  expect_refused_fit(list(x = brown_dtm, k = .Machine$integer.max),
                     sprintf(message, "2147483647"))
  if (needed(1e5) > min(memory_available_bytes())) {
    expect_refused_fit(list(x = brown_dtm, k = 1e5), sprintf(message, "100000"))
  }
  old <- options(borvik.tane.check_memory = FALSE)
  on.exit(options(old))
  counts <- count_matrix(brown_dtm)
  expect_null(check_fit_memory(fit_rows(counts), counts,
                               list(k = .Machine$integer.max, batch_size = 128L), 1L))
})

test_that("the memory available is read from every limit there is, and is Inf where none can be read", {
  proc <- tempfile("proc")
  cgroups <- tempfile("cgroups")
  on.exit(unlink(c(proc, cgroups), recursive = TRUE))
  dir.create(file.path(proc, "self"), recursive = TRUE)
  write_file <- function(path, ...) {
    dir.create(dirname(path), recursive = TRUE, showWarnings = FALSE)
    writeLines(c(...), path)
  }
  write_file(file.path(proc, "meminfo"), "MemTotal:       16000000 kB",
             "MemFree:         1000000 kB", "MemAvailable:    8000000 kB")
  write_file(file.path(proc, "self", "limits"),
             "Limit                     Soft Limit           Hard Limit           Units",
             "Max address space         6000000000           unlimited            bytes")
  write_file(file.path(proc, "self", "status"), "Name:\tR", "VmSize:\t 1000000 kB")
  # cgroup v2: the group's own limit, and a tighter one on its parent.
  write_file(file.path(proc, "self", "cgroup"), "0::/user/session")
  write_file(file.path(proc, "self", "mountinfo"),
             sprintf("30 25 0:26 / %s rw,nosuid - cgroup2 cgroup2 rw", file.path(cgroups, "v2")),
             "31 25 0:27 / /proc rw - proc proc rw")
  session <- file.path(cgroups, "v2", "user", "session")
  write_file(file.path(session, "memory.max"), "max")
  write_file(file.path(session, "memory.current"), "1000000000")
  write_file(file.path(dirname(session), "memory.max"), "3000000000")
  write_file(file.path(dirname(session), "memory.current"), "2000000000")
  write_file(file.path(dirname(session), "memory.stat"), "anon 1500000000",
             "inactive_file 400000000", "active_file 100000000")
  available <- memory_available_bytes(proc)
  expect_identical(available[c("free_memory", "cgroup_limit", "address_space_limit")],
                   c(free_memory = 8000000 * 1024, cgroup_limit = 1.4e9,
                     address_space_limit = 6e9 - 1000000 * 1024))

  # cgroup v1's memory controller, mounted with its own root.
  write_file(file.path(proc, "self", "cgroup"), "5:cpu,cpuacct:/job", "4:memory:/job/7")
  write_file(file.path(proc, "self", "mountinfo"),
             sprintf("40 25 0:30 /job %s rw - cgroup cgroup rw,memory", file.path(cgroups, "v1")))
  group <- file.path(cgroups, "v1", "7")
  write_file(file.path(group, "memory.limit_in_bytes"), "2000000000")
  write_file(file.path(group, "memory.usage_in_bytes"), "500000000")
  write_file(file.path(group, "memory.stat"), "cache 0", "total_inactive_file 100000000")
  write_file(file.path(cgroups, "v1", "memory.limit_in_bytes"), "9223372036854771712")
  write_file(file.path(cgroups, "v1", "memory.usage_in_bytes"), "5000000000")
  expect_identical(memory_available_bytes(proc)[["cgroup_limit"]], 1.6e9)

  # Nothing readable (say, not Linux): no limit.
  empty <- tempfile("noproc")
  expect_identical(memory_available_bytes(empty)[1:3],
                   c(free_memory = Inf, cgroup_limit = Inf, address_space_limit = Inf))
})

# A child R process under a memory limit takes fits whose estimated peak is
# given shares of the memory available to it: a fit estimated at 80% must
# run, one at 125% must be refused by the estimate, and (with the check
# switched off) must then really fail, so that the estimate is neither too
# low nor much too cautious.
memory_share_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  "ns <- asNamespace('borvik.tane')",
  "x <- borvik.tane::brown_dtm[1:80, ]",  # the passages of the first ten texts
  "counts <- ns$count_matrix(x)",
  "rows <- ns$fit_rows(counts)",
  "part <- if (commandArgs(TRUE)[1] == 'address') 'total' else 'r_heap'",
  "estimate <- function(k) {",
  "  ns$fit_memory_bytes(rows, nrow(counts), ncol(counts), k, 128,",
  "                      ns$default_threads())[[part]]",
  "}",
  "available <- ns$memory_available_bytes()",
  "headroom <- if (part == 'total') min(available[-4]) else available[['r_heap_limit']]",
  "per_topic <- estimate(2) - estimate(1)",
  "k_at <- function(share) floor((share * headroom - estimate(0)) / per_topic)",
  "outcome <- function(k, check = TRUE, corpus = x) {",
  "  options(borvik.tane.check_memory = check)",
  "  set.seed(1)",
  "  tryCatch({ lda_online(corpus, k = k, passes = 1, max_iter = 1); 'fit' },",
  "           borvik_tane_input_error = function(e) paste('refused:', conditionMessage(e)),",
  "           error = function(e) paste('failed:', class(e)[1]))",
  "}",
  "seen <- list(within = outcome(k_at(0.8)), beyond = outcome(k_at(1.25)),",
  "             brown_3e4 = outcome(3e4, corpus = borvik.tane::brown_dtm), headroom = headroom)",
  "echo <- utils::capture.output(type = 'message', seen$late <- outcome(k_at(1.25), FALSE))",
  "save_result(seen, 'result.rds')"
)

fits_under_limit <- function(mode, shell_prefix) {
  dir <- start_child(memory_share_lines, shell_prefix, args = mode)
  on.exit(unlink(dir, recursive = TRUE))
  if (!wait_for_file(file.path(dir, "result.rds"), 120)) {
    stop("the child gave no result: ", paste(child_stderr(dir), collapse = "\n"))
  }
  readRDS(file.path(dir, "result.rds"))
}

test_that("under an address-space limit the estimate tells the fits that fit from those that do not", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_on_cran()
  skip_if(identical(Sys.getenv("BORVIK_TANE_INSTRUMENTED"), "sanitizers"),
          "AddressSanitizer needs an unlimited address space")
  own_size <- 1024 * process_status_kb("VmSize")
  seen <- fits_under_limit("address", sprintf("ulimit -v %.0f;", (own_size + 1e9) / 1024))
  expect_gt(seen$headroom, 5e8)
  expect_identical(seen$within, "fit")
  expect_match(seen$beyond, "^refused: `k` = .* \\(by the address-space limit, ulimit -v, less this process's size\\)")
  expect_identical(seen$late, "failed: std::bad_alloc")
  # The issue's k = 3e4 on the whole Brown corpus, under this limit.
  expect_match(seen$brown_3e4, "^refused: `k` = 30000 topics over 11,833 terms")
})

test_that("under a limit on R's vector heap the estimate of R's part tells the fits apart", {
  skip_on_cran()
  seen <- fits_under_limit("vector", "R_MAX_VSIZE=400Mb")
  expect_identical(seen$within, "fit")
  expect_match(seen$beyond, "^refused: .*\\(by R's vector heap limit, mem.maxVSize\\(\\), less what R uses\\)")
  expect_identical(seen$late, "failed: simpleError")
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
