# Fit one prepared corpus with borvik.tane and time the fit alone.
#
# Usage: Rscript ours.R key=value ...
#   lib      R library holding the package build under test
#   corpus   prepared corpus directory (see bench/py/corpus_files.py)
#   out      output prefix: writes OUT.json and OUT.lambda.f64
#   topics passes batch max_iter tau0 kappa alpha eta seed
#   threads  thread count (default 1); above 1 needs a build with the
#            threaded engine
#   probe    1: after the fit, also time R's gamma draws that a fit of this
#            size makes on R's thread (default 0)
#
# The fit goes through the package's R-level caller of its engine
# (R/native.R): the threaded one with `threads` when the build has it, else
# the registered routine. The threaded fit's corpus (the compressed rows) is
# made with the load, before the fit's clock starts, as the peers' runners
# make their CSR matrix or bag of words. OUT.lambda.f64 is the raw Lambda (topics x terms,
# row-major float64).

source(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE))), "common.R"))

# Seconds that R's generator takes for the Gamma(100, scale 0.01) start
# values a fit draws one by one on R's thread: topics x terms for the
# initial lambda, and 2 x topics per document and pass (a document's start
# vector and its first expectation).
time_start_draws <- function(topics, terms, docs, passes) {
  draw <- function(n) {
    chunk <- 1e6
    clock_start <- clock()
    while (n > 0) {
      stats::rgamma(min(n, chunk), shape = 100, scale = 0.01)
      n <- n - chunk
    }
    clock() - clock_start
  }
  list(lambda_draws_seconds = draw(topics * terms),
       document_draws_seconds = draw(2 * topics * docs * passes))
}

main <- function() {
  a <- parse_args(commandArgs(trailingOnly = TRUE))
  threads <- as.integer(if (is.null(a$threads)) 1 else a$threads)
  library(borvik.tane, lib.loc = a$lib)
  threaded <- threaded_fit_parts()
  if (is.null(threaded) && threads != 1L) {
    stop("this build of borvik.tane has no threaded engine; threads = ",
         threads, " cannot be run")
  }
  # The load makes the corpus the fit takes, as the peers' runners make
  # theirs before their clocks start.
  load <- timed({
    corpus <- read_triplets(file.path(a$corpus, "train.i32"))
    prepared <- if (!is.null(threaded)) {
      threaded$prepare(corpus$docs, corpus$terms, corpus$counts)
    }
    corpus
  })
  gc()
  after_load <- memory_status()

  settings <- list(as.integer(a$topics), as.integer(a$passes),
                   as.integer(a$batch), as.integer(a$max_iter),
                   as.double(a$tau0), as.double(a$kappa), as.double(a$eta),
                   as.double(a$alpha))
  set.seed(as.integer(a$seed))
  fit <- if (is.null(threaded)) {
    timed(do.call(borvik.tane:::lda_online_routine,
                  c(list(corpus$docs, corpus$terms, corpus$counts), settings)))
  } else {
    timed(do.call(threaded$fit, c(list(prepared), settings,
                                  list(threads = threads))))
  }
  lambda <- fit$value$Lambda
  docs <- max(corpus$docs) + 1

  con <- file(paste0(a$out, ".lambda.f64"), "wb")
  writeBin(as.vector(t(lambda)), con, size = 8, endian = "little")
  close(con)
  probe <- if (identical(a$probe, "1")) {
    time_start_draws(nrow(lambda), ncol(lambda), docs, as.integer(a$passes))
  }
  write_json(c(list(
    tool = "ours", fit_seconds = fit$seconds, load_seconds = load$seconds,
    fit_cpu_seconds = fit$own_cpu_seconds,
    fit_others_cores = fit$others_cores, fit_steal_cores = fit$steal_cores,
    rss_after_load_kb = after_load[["rss"]],
    hwm_after_load_kb = after_load[["hwm"]],
    topics = nrow(lambda), terms = ncol(lambda), lambda = "raw",
    threads = threads,
    entry = if (is.null(threaded)) "registered routine" else "threaded engine",
    # One blend of lambda per minibatch: passes x ceiling(D / batch).
    updates = as.integer(a$passes) * ceiling(docs / as.integer(a$batch)),
    blas = blas_threads(),
    version = paste("borvik.tane",
                    utils::packageVersion("borvik.tane", lib.loc = a$lib)),
    clock = clock_kind
  ), probe), paste0(a$out, ".json"))
}

main()
