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

# A stream whose memory is checked once, at its first chunk: a later chunk
# that brings 200,000 new terms at k = 1,000 (two topics x terms matrices
# of 1.6 GB) does not fit under an address-space limit 1 GB above the
# child's size. The two chunks fitted before it are not lost: the error
# carries them as a checkpoint, which is also written to the file, and which
# resumes on the chunk without the new terms (as many documents and words).
stream_memory_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  "base <- brown_dtm[1:60, 1:300]",
  "wide <- Matrix::sparseMatrix(i = integer(), j = integer(), x = numeric(),",
  "  dims = c(20L, 200000L), dimnames = list(NULL, paste0('new', 1:200000)))",
  "chunks <- list(base[1:20, ], base[21:40, ], cbind(base[41:60, ], wide))",
  "reader <- function(i) if (i <= 3L) chunks[[i]]",
  "path <- file.path(child_dir, 'ck.rds')",
  "set.seed(71)",
  "console <- utils::capture.output(type = 'message', seen <- tryCatch(",
  "  lda_online(reader, k = 1000, passes = 1, batch_size = 10, max_iter = 5,",
  "             threads = 1, checkpoint = path, checkpoint_every = 100),",
  "  error = function(e) e))",
  "save_result(list(class = class(seen), message = conditionMessage(seen),",
  "                 fit = seen$fit, file = if (file.exists(path)) readRDS(path)),",
  "            'result.rds')"
)

# What a child running `lines` saved, under an address-space limit of
# `headroom` bytes above this process's size (a child starts smaller, so it
# has at least that much to fail in).
child_under_address_limit <- function(lines, headroom) {
  own_size <- 1024 * process_status_kb("VmSize")
  limit_kb <- as.integer((own_size + headroom) / 1024)
  child_result(start_child(lines, sprintf("ulimit -v %d;", limit_kb)))
}

test_that("a later chunk of a stream that does not fit keeps the work of the chunks before it", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_on_cran()
  skip_if(instrumented())
  seen <- child_under_address_limit(stream_memory_lines, 1e9)
  expect_identical(seen$class[1:2], c("borvik_tane_memory_error", "borvik_tane_error"),
                   info = paste(seen$message, paste(seen$stderr, collapse = "\n")))
  expect_match(seen$message, "`x\\(3\\)` could not be fitted.*after 2 chunks and 4 updates.*ck\\.rds")
  for (kept in list(seen$fit, seen$file)) {
    expect_s3_class(kept, "lda_online")
    expect_identical(kept$updates, 4L)
    expect_identical(ncol(kept$lambda), 300L)
    expect_true(kept$resume$interrupted)
  }
  base <- brown_dtm[1:60, 1:300]
  chunks <- list(base[1:20, ], base[21:40, ], base[41:60, ])
  resumed <- lda_update(seen$fit, function(i) if (i <= 3L) chunks[[i]], threads = 1)
  expect_identical(resumed$updates, 6L)
  expect_identical(resumed$history$documents, 60)
})

# A four-chunk stream under an address-space limit, at two sizes of `k`
# set against the child's headroom by the package's own estimate of one
# chunk's fit (the model stays native between chunks: R holds no copy of
# it). Where the estimate is above the headroom the stream is refused at
# its first chunk, before anything is fitted (checked chunk by chunk, the
# first chunk would be fitted and the second refused, its work lost); where
# all fits, every chunk is fitted.
stream_check_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  "base <- brown_dtm[1:40, 1:300]",
  "chunks <- lapply(0:3, function(c) base[c * 10 + 1:10, ])",
  "reads <- 0L",
  "reader <- function(i) { reads <<- reads + 1L; if (i <= 4L) chunks[[i]] }",
  "rows <- borvik.tane:::fit_rows(chunks[[1]])",
  "needs <- function(k) borvik.tane:::fit_memory_bytes(rows, 10, 300, k, 10, 1)[['total']]",
  "headroom <- borvik.tane:::memory_available_bytes()[['address_space_limit']]",
  "slope <- needs(2000) - needs(1000)",
  "k_for <- function(share) as.integer(1000 + 1000 * (share * headroom - needs(1000)) / slope)",
  "fresh_share <- function(k) borvik.tane:::fit_memory_bytes(rows, 10, 300, k, 10, 1)[['total']] / headroom",
  "outcomes <- lapply(c(refused = 1.2, fitted = 0.5), function(share) {",
  "  reads <<- 0L",
  "  k <- k_for(share)",
  "  set.seed(72)",
  "  outcome <- tryCatch({",
  "    fit <- lda_online(reader, k = k, passes = 1, batch_size = 10, max_iter = 2, threads = 1)",
  "    list(updates = fit$updates)",
  "  }, error = function(e) list(class = class(e)[1], message = conditionMessage(e)))",
  "  gc()",
  "  c(outcome, list(k = k, reads = reads, fresh_share = fresh_share(k)))",
  "})",
  "save_result(outcomes, 'result.rds')"
)

test_that("a stream's memory is checked once, at its first chunk", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_on_cran()
  skip_if(instrumented())
  seen <- child_under_address_limit(stream_check_lines, 4e8)
  refused <- seen$refused
  info <- paste(capture.output(str(seen)), collapse = "\n")
  expect_gt(refused$fresh_share, 1)
  expect_identical(refused$class, "borvik_tane_input_error", info = info)
  expect_match(refused$message, sprintf("`k` = %d topics", refused$k))
  expect_identical(refused$reads, 1L, info = info)
  expect_identical(seen$fitted$updates, 4L, info = info)
  expect_identical(seen$fitted$reads, 5L, info = info)
})
