# The registered routine, and lda_online() on its way, out of memory: a fit
# whose matrices cannot be allocated must end in an R error, quickly, and
# leave R as it was.

# The 500 Brown documents, each cut into 20 passages of alternate words:
# 10,000 documents over the Brown vocabulary.
brown_passages <- function() {
  t <- Matrix::summary(borvik.tane::brown_dtm)
  piece <- stats::ave(t$i, t$i, FUN = seq_along) %% 20L
  list(doc_ids = as.integer((t$i - 1L) * 20L + piece),
       term_ids = match(t$j, sort(unique(t$j))) - 1L,
       counts = as.integer(t$x))
}

# A request whose matrices cannot be allocated must be an R error of class
# std::bad_alloc, with the linear-algebra library's echo on the error console
# and nothing else, and R must go on as before. `fit` makes the request.
out_of_memory_echo <- c("", "error: arma::memory::acquire(): out of memory")
expect_out_of_memory <- function(fit, info) {
  seen <- error_and_console(fit())
  expect_identical(class(seen$error), c("std::bad_alloc", "C++Error", "error", "condition"),
                   info = info)
  expect_identical(conditionMessage(seen$error), "std::bad_alloc", info = info)
  expect_identical(seen$console, out_of_memory_echo, info = info)
  expect_as_fresh_session(ordinary_fit())
}

test_that("matrices beyond any address space are an R error, through the routine and lda_online(), and R goes on", {
  skip_on_cran()  # some allocators print their own complaint about 170 TB
  # 10,000 x (2^31 - 1) doubles for Gamma are 170 TB: beyond the address
  # space of any machine, so the allocation fails whatever the kernel's
  # overcommit policy.
  passages <- brown_passages()
  expect_out_of_memory(function() {
    lda_call(passages$doc_ids, passages$term_ids, passages$counts,
             num_topics = .Machine$integer.max)
  }, "the routine")
  # lda_online() passes the library's condition on as it is, with its memory
  # estimate (which refuses this k before the routine is called) switched off.
  old <- options(borvik.tane.check_memory = FALSE)
  on.exit(options(old), add = TRUE)
  m <- Matrix::sparseMatrix(i = passages$doc_ids + 1L, j = passages$term_ids + 1L,
                            x = passages$counts)
  expect_out_of_memory(function() lda_online(m, k = .Machine$integer.max, passes = 1),
                       "lda_online()")
})

test_that("matrices within the address space but beyond memory are an R error and R goes on", {
  overcommit <- tryCatch(readLines("/proc/sys/vm/overcommit_memory"), error = function(e) "")
  skip_if(identical(overcommit, "1"), "the kernel promises any amount of memory")
  # 100 documents x (2^31 - 1) topics is 1.7 TB for Gamma alone.
  expect_out_of_memory(function() {
    lda_call(0:99, rep(0L, 100), rep(1L, 100), num_topics = .Machine$integer.max)
  }, "1.7 TB")
})

# Child R processes under a memory limit fit ten Brown documents with ever
# more topics, so that the allocation fails at each step of a call in turn.
# Under an address-space limit (ulimit -v) the linear-algebra library's
# allocations fail: the two topic-word matrices of the model state (lambda
# and its expectations) one after the other. Under a limit on R's vector
# heap (R_MAX_VSIZE) the state fits and R's copy of the result does not.
memory_child_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  definition_lines(ordinary_fit = ordinary_fit),
  "t <- Matrix::summary(borvik.tane::brown_dtm)",
  "t <- t[t$i <= 10, ]",
  "doc <- as.integer(t$i - 1L); term <- match(t$j, sort(unique(t$j))) - 1L",
  "counts <- as.integer(t$x); W <- max(term) + 1",
  "mode <- commandArgs(TRUE)[1]; limit <- as.numeric(commandArgs(TRUE)[2])",
  "vm_bytes <- 1024 * as.numeric(gsub('[^0-9]', '', grep('^VmSize:', readLines('/proc/self/status'), value = TRUE)))",
  "# Shares of what is left below the limit taken by one topics x terms matrix",
  "# (the state holds two); under the vector limit Lambda is 1.5 limits.",
  "requests <- if (mode == 'address') {",
  "  lapply(c(0.55, 0.7, 1.5), function(share) c(K = (limit - vm_bytes) * share / (8 * W), passes = 1))",
  "} else {",
  "  list(c(K = 1.5 * limit / (8 * W), passes = 0))",
  "}",
  "outcomes <- lapply(requests, function(r) {",
  "  set.seed(3)",
  "  console <- utils::capture.output(type = 'message', outcome <- tryCatch({",
  "    borvik.tane:::lda_online_routine(doc, term, counts, as.integer(r[['K']]),",
  "                                     as.integer(r[['passes']]), 10L, 1L, 1, 0.7, 0.1, 0.1)",
  "    'fit'",
  "  }, error = function(e) paste0(class(e)[1], ': ', conditionMessage(e))))",
  "  list(K = as.integer(r[['K']]), outcome = outcome, console = console)",
  "})",
  "save_result(list(outcomes = outcomes, after = ordinary_fit()), 'result.rds')"
)

under_memory_limit <- function(mode, limit_bytes) {
  prefix <- if (mode == "address") {
    sprintf("ulimit -v %d;", as.integer(limit_bytes / 1024))
  } else {
    sprintf("R_MAX_VSIZE=%dMb", as.integer(limit_bytes / 2^20))
  }
  child_result(start_child(memory_child_lines, prefix,
                           args = c(mode, sprintf("%.0f", limit_bytes))))
}

test_that("under an address-space limit each failed allocation is an R error and R goes on", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_on_cran()
  skip_if(identical(Sys.getenv("BORVIK_TANE_INSTRUMENTED"), "sanitizers"),
          "AddressSanitizer needs an unlimited address space")
  # A child starts smaller than this test process, whatever the BLAS or the
  # platform reserves, so 1 GB above this process's size leaves the child at
  # least 1 GB to fail in.
  own_size <- 1024 * process_status_kb("VmSize")
  seen <- under_memory_limit("address", own_size + 1e9)
  for (o in seen$outcomes) {
    expect_identical(o$outcome, "std::bad_alloc: std::bad_alloc", info = paste("K =", o$K))
    expect_identical(o$console, out_of_memory_echo, info = paste("K =", o$K))
  }
  expect_as_fresh_session(seen$after, child = TRUE)
  expect_identical(seen$stderr, character())
})

test_that("under a limit on R's vector heap a result R cannot hold is an R error and R goes on", {
  skip_on_cran()
  seen <- under_memory_limit("vector", 100 * 2^20)
  outcome <- seen$outcomes[[1]]$outcome
  expect_match(outcome, "^simpleError: (vector memory exhausted|cannot allocate vector)")
  expect_identical(seen$outcomes[[1]]$console, character())
  expect_as_fresh_session(seen$after, child = TRUE)
  expect_identical(seen$stderr, character())
})
