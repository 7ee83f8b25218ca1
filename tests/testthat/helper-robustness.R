# Shared by the robustness tests and by tools/leak-check.R: resident memory,
# calls that fail in different places, and child R processes for real
# interrupts and memory limits.

# Set by tools/sanitize.sh and tools/valgrind.sh: there, resident memory and
# address-space limits say nothing about the package.
instrumented <- function() nzchar(Sys.getenv("BORVIK_TANE_INSTRUMENTED"))

# A field of /proc/self/status, in kB.
process_status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line))
}

resident_kb <- function() process_status_kb("VmRSS")

# D documents of `words` distinct terms each over W terms: large enough that
# a matrix or corpus copy leaked per call would show in resident memory
# (Lambda alone is 20 KB here, 20 MB over 1,000 calls), small enough to fail
# a thousand times in a second or two.
corpus_triplets <- function(D = 100L, W = 500L, words = 30L, seed = 5) {
  set.seed(seed)
  doc <- rep(seq_len(D) - 1L, each = words)
  term <- as.integer(unlist(lapply(seq_len(D), function(d) sample(W, words)))) - 1L
  term[seq_len(W)] <- seq_len(W) - 1L  # every term used, so W is the vocabulary
  list(doc_ids = doc, term_ids = term,
       counts = as.integer(rpois(length(doc), 2) + 1L))
}

# Calls that fail at different depths, each having allocated something first.
# Their arguments are made once, so that only the routine's own memory is
# measured.
failing_calls <- function(cp = corpus_triplets(), K = 5L) {
  every_4th_doc <- cp$doc_ids %% 4L == 3L  # met within the first few documents
  first_of_doc <- !duplicated(cp$doc_ids)
  doc_chr <- as.character(cp$doc_ids)
  term_dbl <- as.double(cp$term_ids)
  count_dbl <- as.double(cp$counts)
  bad_term <- replace(cp$term_ids, every_4th_doc & first_of_doc, 2000000L)
  wordless <- replace(cp$counts, every_4th_doc, 0L)
  doc_beyond_int <- c(as.double(cp$doc_ids[-1]), 3e10)
  list(
    # counts and term_ids are coerced into new vectors, then doc_ids is refused
    conversion = function() lda_call(doc_chr, term_dbl, count_dbl, num_topics = K),
    # term ids beyond the vocabulary, met when their document is first visited
    index = function() {
      lda_call(cp$doc_ids, bad_term, cp$counts, num_topics = K, batch_size = 16L)
    },
    # a document whose counts are all 0 has gamma = alpha = 0: digamma's pole
    digamma = function() {
      lda_call(cp$doc_ids, cp$term_ids, wordless, num_topics = K,
               batch_size = 16L, alpha = 0)
    },
    # under warn = 2 R's coercion warning for doc_ids is an error raised inside
    # the routine, after counts and term_ids were converted
    r_error_in_coercion = function() {
      old <- options(warn = 2)
      on.exit(options(old))
      lda_call(doc_beyond_int, term_dbl, count_dbl, num_topics = K)
    }
  )
}

# Runs each failing call `times` times with the error console discarded;
# returns how many failed.
fail_repeatedly <- function(fail, times) {
  null <- file(nullfile(), "w")
  sink(null, type = "message")
  on.exit({
    sink(type = "message")
    close(null)
  })
  failed <- 0L
  for (i in seq_len(times)) {
    outcome <- tryCatch({
      fail()
      "returned"
    }, error = function(e) "failed", interrupt = function(e) "failed")
    failed <- failed + identical(outcome, "failed")
  }
  failed
}

settle_memory <- function() invisible(gc(full = TRUE))

# How much `calls` failing calls grow resident memory. R's heap and the C
# allocator grow during the first calls of a session whatever is called, so
# every kind is first run `warmup` times, all kinds before any is measured.
# The allocator also grows now and then by a step of its own (up to about
# 1.4 MB seen here), so a block of calls that grew by `limit_kb` or more is
# measured once more: a leak grows both blocks, a step only one. growth_kb
# is the smaller of the two.
resident_growth <- function(kinds, calls = 1000L, warmup = 200L, limit_kb = 2048) {
  for (fail in kinds) fail_repeatedly(fail, warmup)
  block <- function(fail) {
    settle_memory()
    before <- resident_kb()
    started <- proc.time()[["elapsed"]]
    failed <- fail_repeatedly(fail, calls)
    seconds <- proc.time()[["elapsed"]] - started
    settle_memory()
    list(failed = failed, before = before, after = resident_kb(), seconds = seconds)
  }
  rows <- lapply(names(kinds), function(kind) {
    first <- block(kinds[[kind]])
    growth <- first$after - first$before
    if (growth >= limit_kb) {
      second <- block(kinds[[kind]])
      growth <- c(growth, second$after - second$before)
    }
    data.frame(kind = kind, failed = first$failed, before_kb = first$before,
               after_kb = first$after, growth_kb = min(growth),
               blocks = paste(growth, collapse = " then "), seconds = first$seconds)
  })
  do.call(rbind, rows)
}

# --- the ordinary fit ----------------------------------------------------------

# The fit that must come out the same after anything that went before (an
# interrupt, a failed allocation, a hostile call): its value and the
# generator's state after it. Self-contained, so that child processes get it
# as source (definition_lines()).
ordinary_fit <- function() {
  set.seed(7)
  D <- 40L
  W <- 120L
  doc <- rep(seq_len(D) - 1L, each = 15)
  term <- as.integer(replicate(D, sample(W, 15))) - 1L
  term[seq_len(W)] <- seq_len(W) - 1L
  counts <- as.integer(rpois(length(doc), 2) + 1L)
  fit <- borvik.tane:::lda_online_routine(doc, term, counts, 4L, 3L, 8L, 100L,
                                          10, 0.7, 0.25, 0.25)
  list(fit = fit, seed = get(".Random.seed", envir = globalenv()))
}

# This session's ordinary fit before anything else ran in it: these helpers
# are loaded before any test, and tools/fuzz-routine.R loads them before its
# first call.
ordinary_fit_at_start <- ordinary_fit()

# "An ordinary fit afterwards equals a fresh session's": `after` is what
# ordinary_fit() gave after whatever a test did. A fit made in this process
# is compared with this process's fit at the start; one made in a child
# process (child = TRUE) with a new child's, made once per run, since
# children run uninstrumented where this process may run under valgrind,
# whose arithmetic differs in the last bits.
expect_as_fresh_session <- function(after, child = FALSE) {
  testthat::expect_identical(after, if (child) fresh_child_fit() else ordinary_fit_at_start)
}

fresh_child_fit <- local({
  fit <- NULL
  function() {
    if (is.null(fit)) {
      dir <- start_child(c("suppressPackageStartupMessages(library(borvik.tane))",
                           definition_lines(ordinary_fit = ordinary_fit),
                           "save_result(ordinary_fit(), 'result.rds')"))
      made <- child_result(dir, seconds = 60)
      fit <<- made[c("fit", "seed")]
    }
    fit
  }
})

# --- child R processes ----------------------------------------------------------

# Starts `lines` as an R script in a child R process that finds this
# package where the tests find it, with the command-line arguments `args`;
# `shell_prefix` runs before R (e.g. a ulimit). The script knows its
# directory as child_dir and has save_result(); it writes its pid to the
# file "pid" first. Returns the directory.
start_child <- function(lines, shell_prefix = "", args = character()) {
  dir <- tempfile("child")
  dir.create(dir)
  preamble <- c(
    sprintf("child_dir <- '%s'", dir),
    "save_result <- function(x, name) {  # whole or not at all",
    "  saveRDS(x, file.path(child_dir, paste0(name, '.part')))",
    "  file.rename(file.path(child_dir, paste0(name, '.part')), file.path(child_dir, name))",
    "}",
    "writeLines(as.character(Sys.getpid()), file.path(child_dir, 'pid.part'))",
    "file.rename(file.path(child_dir, 'pid.part'), file.path(child_dir, 'pid'))")
  writeLines(c(preamble, lines), file.path(dir, "child.R"))
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  command <- sprintf("%s R_LIBS=%s exec %s --vanilla %s %s >%s 2>%s", shell_prefix,
                     shQuote(libs), rscript, shQuote(file.path(dir, "child.R")),
                     paste(shQuote(args), collapse = " "),
                     shQuote(file.path(dir, "stdout")), shQuote(file.path(dir, "stderr")))
  system2("sh", c("-c", shQuote(command)), wait = FALSE)
  dir
}

# R source that defines each named object in a child script, as deparse()
# writes it.
definition_lines <- function(...) {
  objects <- list(...)
  unlist(Map(function(name, value) {
    lines <- deparse(value)
    lines[1] <- paste(name, "<-", lines[1])
    lines
  }, names(objects), objects), use.names = FALSE)
}

wait_for_file <- function(path, seconds) {
  deadline <- Sys.time() + seconds
  while (!file.exists(path)) {
    if (Sys.time() > deadline) return(FALSE)
    Sys.sleep(0.02)
  }
  TRUE
}

child_stderr <- function(dir) {
  f <- file.path(dir, "stderr")
  if (file.exists(f)) readLines(f) else character()
}

# Waits up to `seconds` for what the child saved as `name`, and returns it
# with the child's error stream as element `stderr`; stops with that stream
# if nothing comes. Removes the child's directory.
child_result <- function(dir, name = "result.rds", seconds = 120) {
  on.exit(unlink(dir, recursive = TRUE))
  if (!wait_for_file(file.path(dir, name), seconds)) {
    stop("the child gave no result: ", paste(child_stderr(dir), collapse = "\n"))
  }
  c(readRDS(file.path(dir, name)), list(stderr = child_stderr(dir)))
}
