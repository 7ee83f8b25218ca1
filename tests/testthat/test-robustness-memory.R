# Memory exhaustion: a fit whose matrices cannot be allocated must end in an
# R error, quickly, and leave R as it was.

# The 500 Brown documents, each cut into 20 passages of alternate words:
# 10,000 documents over the Brown vocabulary.
brown_passages <- function() {
  t <- Matrix::summary(borvik.tane::brown_dtm)
  piece <- stats::ave(t$i, t$i, FUN = seq_along) %% 20L
  list(doc_ids = as.integer((t$i - 1L) * 20L + piece),
       term_ids = match(t$j, sort(unique(t$j))) - 1L,
       counts = as.integer(t$x))
}

test_that("a huge number of topics on a real corpus is an R error and R goes on", {
  skip_on_cran()  # some allocators print their own complaint about 170 TB
  passages <- brown_passages()
  ordinary <- function() {
    cp <- fixture_corpus()
    set.seed(11)
    fit <- lda_call(cp$doc_ids, cp$term_ids, cp$counts, num_topics = 3L, num_passes = 2L)
    list(fit = fit, seed = .Random.seed)
  }
  before <- ordinary()
  # 10,000 x (2^31 - 1) doubles for Gamma are 170 TB: beyond the address
  # space of any machine, so the allocation fails whatever the kernel's
  # overcommit policy.
  seen <- error_and_console(lda_call(passages$doc_ids, passages$term_ids, passages$counts,
                                     num_topics = .Machine$integer.max))
  expect_identical(class(seen$error), c("std::bad_alloc", "C++Error", "error", "condition"))
  expect_identical(seen$console, c("", "error: arma::memory::acquire(): out of memory"))
  expect_identical(ordinary(), before)

  # The same through the user's function, with its memory estimate (which
  # refuses this k before the routine is called) switched off.
  m <- Matrix::sparseMatrix(i = passages$doc_ids + 1L, j = passages$term_ids + 1L,
                            x = passages$counts)
  old <- options(borvik.tane.check_memory = FALSE)
  on.exit(options(old), add = TRUE)
  seen <- error_and_console(lda_online(m, k = .Machine$integer.max, passes = 1))
  expect_s3_class(seen$error, "std::bad_alloc")
  expect_identical(seen$console, c("", "error: arma::memory::acquire(): out of memory"))
  expect_identical(ordinary(), before)
})

# Child R processes under a memory limit fit ten Brown documents with ever
# more topics, so that the allocation fails at each step of a call in turn.
# Under an address-space limit (ulimit -v) the linear-algebra library's
# allocations fail: the topic-word matrices of the model state one after
# another, or the work space of the first update. Under a limit on R's vector
# heap (R_MAX_VSIZE) the state fits and R's copy of the result does not.
memory_child_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  ordinary_fit_lines,
  "t <- Matrix::summary(borvik.tane::brown_dtm)",
  "t <- t[t$i <= 10, ]",
  "doc <- as.integer(t$i - 1L); term <- match(t$j, sort(unique(t$j))) - 1L",
  "counts <- as.integer(t$x); W <- max(term) + 1",
  "mode <- commandArgs(TRUE)[1]; limit <- as.numeric(commandArgs(TRUE)[2])",
  "vm_bytes <- 1024 * as.numeric(gsub('[^0-9]', '', grep('^VmSize:', readLines('/proc/self/status'), value = TRUE)))",
  "# Shares of what is left below the limit taken by one topics x terms matrix",
  "# (the state holds four); under the vector limit Lambda is 1.5 limits.",
  "requests <- if (mode == 'address') {",
  "  lapply(c(0.3, 0.45, 0.7, 1.5), function(share) c(K = (limit - vm_bytes) * share / (8 * W), passes = 1))",
  "} else {",
  "  list(c(K = 1.5 * limit / (8 * W), passes = 0))",
  "}",
  "outcomes <- lapply(requests, function(r) {",
  "  set.seed(3)",
  "  console <- utils::capture.output(type = 'message', outcome <- tryCatch({",
  "    .Call('_borvik_tane_lda_online_cpp', doc, term, counts, as.integer(r[['K']]),",
  "          as.integer(r[['passes']]), 10L, 1L, 1, 0.7, 0.1, 0.1, PACKAGE = 'borvik.tane')",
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
  dir <- start_child(memory_child_lines, prefix, args = c(mode, sprintf("%.0f", limit_bytes)))
  on.exit(unlink(dir, recursive = TRUE))
  if (!wait_for_file(file.path(dir, "result.rds"), 120)) {
    stop("the child gave no result: ", paste(child_stderr(dir), collapse = "\n"))
  }
  c(readRDS(file.path(dir, "result.rds")), list(stderr = child_stderr(dir)))
}

out_of_memory_echo <- c("", "error: arma::memory::acquire(): out of memory")

test_that("under an address-space limit each failed allocation is an R error and R goes on", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_on_cran()
  skip_if(identical(Sys.getenv("BORVIK_TANE_INSTRUMENTED"), "sanitizers"),
          "AddressSanitizer needs an unlimited address space")
  # A child starts smaller than this test process, whatever the BLAS or the
  # platform reserves, so 1 GB above this process's size leaves the child at
  # least 1 GB to fail in.
  own_size <- 1024 * as.numeric(gsub("[^0-9]", "",
    grep("^VmSize:", readLines("/proc/self/status"), value = TRUE)))
  seen <- under_memory_limit("address", own_size + 1e9)
  for (o in seen$outcomes) {
    expect_identical(o$outcome, "std::bad_alloc: std::bad_alloc", info = paste("K =", o$K))
    expect_identical(o$console, out_of_memory_echo, info = paste("K =", o$K))
  }
  expect_identical(seen$after, fresh_ordinary_fit())
  expect_identical(seen$stderr, character())
})

test_that("under a limit on R's vector heap a result R cannot hold is an R error and R goes on", {
  skip_on_cran()
  seen <- under_memory_limit("vector", 100 * 2^20)
  outcome <- seen$outcomes[[1]]$outcome
  expect_match(outcome, "^simpleError: (vector memory exhausted|cannot allocate vector)")
  expect_identical(seen$outcomes[[1]]$console, character())
  expect_identical(seen$after, fresh_ordinary_fit())
  expect_identical(seen$stderr, character())
})
