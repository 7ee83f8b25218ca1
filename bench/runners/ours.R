# Fit one prepared corpus with borvik.tane's registered routine and time the
# fit alone.
#
# Usage: Rscript ours.R key=value ...
#   lib      R library holding the package build under test
#   corpus   prepared corpus directory (see bench/py/corpus_files.py)
#   out      output prefix: writes OUT.json and OUT.lambda.f64
#   topics passes batch max_iter tau0 kappa alpha eta seed
#
# OUT.lambda.f64 is the raw Lambda (topics x terms, row-major float64).

parse_args <- function(args) {
  pairs <- strsplit(args, "=", fixed = TRUE)
  values <- vapply(pairs, function(p) paste(p[-1], collapse = "="), "")
  names(values) <- vapply(pairs, `[`, "", 1)
  as.list(values)
}

read_triplets <- function(path) {
  n <- file.size(path) %/% 12
  con <- file(path, "rb")
  on.exit(close(con))
  list(
    docs = readBin(con, "integer", n, size = 4, endian = "little"),
    terms = readBin(con, "integer", n, size = 4, endian = "little"),
    counts = readBin(con, "integer", n, size = 4, endian = "little")
  )
}

# Resident set now and its high-water mark so far, in KiB.
memory_status <- function() {
  status <- readLines("/proc/self/status")
  kib <- function(field) {
    line <- grep(paste0("^", field, ":"), status, value = TRUE)
    as.numeric(gsub("[^0-9]", "", line))
  }
  c(rss = kib("VmRSS"), hwm = kib("VmHWM"))
}

# A monotonic clock when the bench package has one, else the wall clock.
clock <- if (requireNamespace("bench", quietly = TRUE)) {
  function() as.numeric(bench::hires_time())
} else {
  function() as.numeric(Sys.time())
}

main <- function() {
  a <- parse_args(commandArgs(trailingOnly = TRUE))
  library(borvik.tane, lib.loc = a$lib)
  load_start <- clock()
  corpus <- read_triplets(file.path(a$corpus, "train.i32"))
  load_seconds <- clock() - load_start
  gc()
  after_load <- memory_status()

  set.seed(as.integer(a$seed))
  start <- clock()
  fit <- .Call("_borvik_tane_lda_online_cpp",
    corpus$docs, corpus$terms, corpus$counts,
    as.integer(a$topics), as.integer(a$passes), as.integer(a$batch),
    as.integer(a$max_iter), as.double(a$tau0), as.double(a$kappa),
    as.double(a$eta), as.double(a$alpha),
    PACKAGE = "borvik.tane"
  )
  fit_seconds <- clock() - start

  lambda <- fit$Lambda
  con <- file(paste0(a$out, ".lambda.f64"), "wb")
  writeBin(as.vector(t(lambda)), con, size = 8, endian = "little")
  close(con)
  json <- sprintf(paste0(
    '{"tool": "ours", "fit_seconds": %.6f, "load_seconds": %.6f, ',
    '"rss_after_load_kb": %.0f, "hwm_after_load_kb": %.0f, ',
    '"topics": %d, "terms": %d, "lambda": "raw", ',
    '"version": "borvik.tane %s", "clock": "%s"}'),
    fit_seconds, load_seconds, after_load[["rss"]], after_load[["hwm"]],
    nrow(lambda), ncol(lambda),
    as.character(utils::packageVersion("borvik.tane", lib.loc = a$lib)),
    if (requireNamespace("bench", quietly = TRUE)) "monotonic" else "wall")
  writeLines(json, paste0(a$out, ".json"))
}

main()
