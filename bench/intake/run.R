# The fit's way in, timed on one build of the package: the intake of a
# corpus, a stream's overhead per chunk and the thread scaling of a whole
# fit. Appends one row per measurement to bench/intake/PART.csv.
#
# Usage: Rscript bench/intake/run.R PART LIB LABEL [key=value ...]
#   PART    intake   the documents of a prepared corpus (corpus=DIR, from
#                    bench/prepare/synthetic.py) from the package's count
#                    matrix into the engine: R's conversion and the native
#                    intake, timed as a fit of 1 topic and 0 passes (which
#                    draws one value per term and fits nothing); rounds=N
#           stream   a stream of chunks=N chunks (default 200) of docs=N
#                    documents (default 20), each bringing new=N terms
#                    (default 50) never seen before, after a first chunk
#                    that holds terms=N (default 50,000) terms; topics=K;
#                    minibatches of half a chunk, so each chunk makes two
#                    updates. Per chunk: its wall time and its overhead,
#                    the wall time less twice the time of its second
#                    minibatch (see README.md)
#           threads  the whole fit of a prepared corpus (corpus=DIR) as
#                    bench/run times it (bench/runners/ours.R), with its
#                    settings (K = 100, 2 passes, minibatches of 256, tau0
#                    64, kappa 0.7, alpha = eta = 0.01, max_iter 100) at
#                    threads=N; rounds=N; the compressed rows made before
#                    the clock starts, as the runner makes them (with
#                    triplets=1, inside it). With engine=1, the native fit
#                    alone: the compressed rows made before the clock
#                    starts, lambda left in the engine (no R conversion,
#                    no copy of lambda into R and the garbage collection
#                    that its allocation may set off); with online=1,
#                    lda_online() with those settings on the corpus's
#                    count matrix (made before the clock starts), as a
#                    user calls it: its checks, the conversion, the fit,
#                    the fit object and the training bound
#   LIB     R library holding the build to time
#   LABEL   the build's name in the results ("before", "after", ...)

args <- commandArgs(trailingOnly = TRUE)
part <- args[1]
lib <- args[2]
label <- args[3]
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                         value = TRUE)))
source(file.path(here, "..", "runners", "common.R"))
a <- parse_args(args[-(1:3)])
number <- function(name, default) as.numeric(if (is.null(a[[name]])) default else a[[name]])
suppressPackageStartupMessages(library(borvik.tane, lib.loc = lib))
ns <- asNamespace("borvik.tane")
options(borvik.tane.schedule_warnings = FALSE)

results <- file.path(here, paste0(part, ".csv"))
record <- function(rows) {
  rows <- data.frame(build = label, part = part, rows, stringsAsFactors = FALSE)
  utils::write.table(rows, results, sep = ",", row.names = FALSE,
                     col.names = !file.exists(results), append = file.exists(results))
}

corpus_matrix <- function(dir) {
  t <- read_triplets(file.path(dir, "train.i32"))
  x <- Matrix::sparseMatrix(i = t$docs + 1L, j = t$terms + 1L, x = as.double(t$counts))
  dimnames(x) <- list(paste0("d", seq_len(nrow(x))), paste0("w", seq_len(ncol(x))))
  ns$count_matrix(x)
}

# The intake of each build: today's compressed rows into lda_fit(), or the
# padded triplets of the builds before it into the threaded entry point.
intake <- if (exists("lda_fit", envir = ns, inherits = FALSE)) {
  function(counts) {
    rows <- ns$fit_rows(counts)
    settings <- list(num_topics = 1L, passes = 0L, batch_size = 256L, max_iter = 100L,
                     tau0 = 64, kappa = 0.7, eta = 0.01, alpha = 0.01, threads = 1L,
                     total_docs = NA_real_, seed = NA_real_, first_batch = 0L,
                     callback_every = 0L, gamma = NULL)
    ns$lda_fit(rows$doc_start, rows$term_ids, rows$counts, ncol(counts), settings,
               NULL, NULL)
  }
} else {
  function(counts) {
    t <- ns$routine_triplets(counts)
    ns$lda_online_threaded(t$doc_ids, t$term_ids, t$counts, 1L, 0L, 256L, 100L,
                           64, 0.7, 0.01, 0.01, 1L)
  }
}

if (part == "intake") {
  counts <- corpus_matrix(a$corpus)
  seconds <- vapply(seq_len(number("rounds", 7)), function(r) {
    gc()
    set.seed(r)
    timed(intake(counts))$seconds
  }, 0)
  record(data.frame(corpus = basename(a$corpus), tokens = sum(counts@x),
                    round = seq_along(seconds), seconds = seconds))
} else if (part == "stream") {
  K <- as.integer(number("topics", 100))
  n_chunks <- as.integer(number("chunks", 200))
  docs <- as.integer(number("docs", 20))
  new <- as.integer(number("new", 50))
  first_terms <- as.integer(number("terms", 50000))
  set.seed(1)
  # Chunk 1 holds terms 1 .. first_terms (every term once, in its last
  # document, and 30 words a document); chunk i > 1 brings `new` terms of
  # its own besides known ones.
  make_chunk <- function(i) {
    known <- if (i == 1L) first_terms else first_terms + (i - 2L) * new
    fresh <- if (i == 1L) integer() else known + seq_len(new)
    doc <- rep(seq_len(docs), each = 30)
    term <- sample(known, length(doc), replace = TRUE)
    if (i == 1L) {
      doc <- c(doc, rep(docs, first_terms))
      term <- c(term, seq_len(first_terms))
    } else {
      doc <- c(doc, rep(seq_len(docs), length.out = new))
      term <- c(term, fresh)
    }
    m <- Matrix::sparseMatrix(i = doc, j = term, x = 1,
                              dims = c(docs, max(term)))
    m <- m[, sort(unique(term)), drop = FALSE]
    dimnames(m) <- list(sprintf("c%d.d%d", i, seq_len(docs)),
                        paste0("w", sort(unique(term))))
    m
  }
  chunks <- lapply(seq_len(n_chunks), make_chunk)
  called <- numeric(n_chunks + 1L)
  stream <- function(i) {
    called[i] <<- clock()
    if (i <= n_chunks) chunks[[i]]
  }
  batch_times <- numeric()
  trace("progress_set", where = ns, print = FALSE,
        tracer = quote(batch_times <<- c(batch_times, clock())))
  set.seed(2)
  fit <- lda_online(stream, k = K, passes = 1, batch_size = docs / 2, tau0 = 64,
                    kappa = 0.7, eta = 0.01, alpha = 0.01, max_iter = 100,
                    threads = as.integer(number("threads", 8)), verbose = FALSE)
  untrace("progress_set", where = ns)
  chunk_seconds <- diff(called)
  # Two minibatches per chunk; the pass's end adds one more call.
  second_batch <- matrix(batch_times[seq_len(2 * n_chunks)], nrow = 2)
  batch_seconds <- second_batch[2, ] - second_batch[1, ]
  record(data.frame(topics = K, chunk = seq_len(n_chunks),
                    terms = vapply(chunks, ncol, 0L),
                    model_terms = first_terms + (seq_len(n_chunks) - 1L) * new,
                    seconds = chunk_seconds, batch_seconds = batch_seconds,
                    overhead_seconds = chunk_seconds - 2 * batch_seconds))
  stopifnot(ncol(fit$lambda) == first_terms + (n_chunks - 1L) * new)
} else if (part == "threads") {
  # As bench/run's runner times a fit (bench/runners/ours.R): the package's
  # threaded fit, its compressed rows made from the corpus's triplets before
  # the clock starts (with triplets=1, inside it, as the runner timed it
  # before).
  t <- read_triplets(file.path(a$corpus, "train.i32"))
  threads <- as.integer(number("threads", 1))
  parts <- threaded_fit_parts()
  fit <- if (identical(a$triplets, "1")) {
    threaded_routine()
  } else {
    prepared <- parts$prepare(t$docs, t$terms, t$counts)
    function(doc_ids, term_ids, counts, ...) parts$fit(prepared, ...)
  }
  if (identical(a$engine, "1")) {
    by_doc <- Matrix::sparseMatrix(i = t$terms + 1L, j = t$docs + 1L,
                                   x = as.double(t$counts))
    settings <- list(num_topics = 100L, passes = 2L, batch_size = 256L,
                     max_iter = 100L, tau0 = 64, kappa = 0.7, eta = 0.01,
                     alpha = 0.01, threads = threads, total_docs = NA_real_,
                     seed = NA_real_, first_batch = 0L, callback_every = 0L,
                     gamma = NULL)
    fit <- function(...) {
      ns$lda_fit(by_doc@p, by_doc@i, by_doc@x, nrow(by_doc), settings, NULL, NULL)
    }
  }
  if (identical(a$online, "1")) {
    counts <- corpus_matrix(a$corpus)
    fit <- function(...) {
      lda_online(counts, k = 100, passes = 2, batch_size = 256, tau0 = 64,
                 kappa = 0.7, eta = 0.01, alpha = 0.01, max_iter = 100,
                 threads = threads, verbose = FALSE)
    }
  }
  seconds <- vapply(seq_len(number("rounds", 3)), function(r) {
    gc()
    set.seed(r)
    timed(fit(t$docs, t$terms, t$counts, 100L, 2L, 256L, 100L, 64, 0.7, 0.01,
              0.01, threads))$seconds
  }, 0)
  record(data.frame(corpus = basename(a$corpus), threads = threads,
                    round = seq_along(seconds), seconds = seconds))
} else {
  stop("PART must be intake, stream or threads")
}
