#!/usr/bin/env Rscript
# The streaming benchmark: one pass over a synthetic stream generated chunk
# by chunk (generate.R), its peak resident set and time per token, beside
# the in-memory fit of a smaller corpus from the same generator; and the
# cost of lda_update() on 10% new documents beside a fit of the whole.
#
#   Rscript bench/stream/run.R stream TOKENS [CHUNK_TOKENS]  one pass, streamed
#   Rscript bench/stream/run.R memory TOKENS                 one pass, in memory
#   Rscript bench/stream/run.R update TOKENS                 update on 10% new
#   Rscript bench/stream/run.R mm TOKENS FILE                write the stream as
#                                                            MatrixMarket (gensim)
# Each run appends a line to bench/stream/results.csv (update: three lines
# to update-results.csv; stream: also one per chunk to stream-chunks.csv).
# Settings are those of bench/run's synthetic corpora: K = 100, batch 256,
# tau0 64, kappa 0.7, alpha = eta = 0.01, max_iter 100; 8 threads.

args <- commandArgs(trailingOnly = TRUE)
here <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  dirname(normalizePath(file))
})
source(file.path(here, "generate.R"))
suppressPackageStartupMessages(library(borvik.tane))
# 8 threads unless BENCH_THREADS says otherwise: the machine is shared.
threads <- as.integer(Sys.getenv("BENCH_THREADS", "8"))
options(borvik.tane.check_memory = FALSE, borvik.tane.threads = threads)

mode <- args[1]
tokens <- as.numeric(args[2])
chunk_tokens <- if (length(args) >= 3 && mode == "stream") as.numeric(args[3]) else 1e6
seed <- 2027
settings <- list(k = 100, batch_size = 256, tau0 = 64, kappa = 0.7,
                 alpha = 0.01, eta = 0.01, max_iter = 100)
vocabulary <- paste0("w", seq_len(VOCABULARY))

status_mb <- function(key) {
  line <- grep(paste0("^", key, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}

record <- function(row, file = "results.csv") {
  out <- file.path(here, file)
  row$commit <- system("git rev-parse --short HEAD", intern = TRUE)
  row$threads <- borvik.tane:::default_threads()
  row$started <- format(Sys.time(), "%Y-%m-%dT%H:%M:%S")
  utils::write.table(as.data.frame(row), out, sep = ",", row.names = FALSE,
                     col.names = !file.exists(out), append = file.exists(out))
  print(as.data.frame(row))
}

fit_args <- function(x, passes = 1) {
  c(list(x = x, passes = passes), settings)
}

beta <- stream_topics(seed)
n_chunks <- ceiling(tokens / chunk_tokens)
invisible(gc(reset = TRUE))

if (mode == "stream") {
  nnz <- 0
  read_tokens <- 0
  generate_seconds <- 0
  # Each chunk's fit runs from the reader handing it over to the next read
  # (or the end of the fit): its time and tokens, for stream-chunks.csv.
  handed <- NA_real_
  chunk_seconds <- numeric()
  chunk_words <- numeric()
  reader <- function(i) {
    now <- proc.time()[["elapsed"]]
    if (i > 1) chunk_seconds[i - 1] <<- now - handed
    if (i > n_chunks) return(NULL)
    chunk <- stream_chunk(i, chunk_tokens, beta, seed)
    handed <<- proc.time()[["elapsed"]]
    generate_seconds <<- generate_seconds + handed - now
    nnz <<- nnz + length(chunk@x)
    chunk_words[i] <<- sum(chunk@x)
    read_tokens <<- read_tokens + chunk_words[i]
    chunk
  }
  rss_before <- status_mb("VmRSS")
  started <- proc.time()[["elapsed"]]
  set.seed(seed)
  fit <- do.call(lda_online, c(fit_args(reader), list(vocabulary = vocabulary)))
  seconds <- proc.time()[["elapsed"]] - started
  chunks_out <- file.path(here, "stream-chunks.csv")
  utils::write.table(
    data.frame(started = format(Sys.time(), "%Y-%m-%dT%H:%M:%S"),
               stream_tokens = read_tokens, chunk = seq_len(n_chunks),
               tokens = chunk_words, seconds = chunk_seconds,
               us_per_token = 1e6 * chunk_seconds / chunk_words),
    chunks_out, sep = ",", row.names = FALSE,
    col.names = !file.exists(chunks_out), append = file.exists(chunks_out))
  # The generator's own time, clocked around each chunk it draws, is left
  # out of the time per token.
  record(list(mode = mode, tokens = read_tokens, chunks = n_chunks,
              docs = fit$history$documents, nnz = nnz,
              seconds = seconds, generate_seconds = generate_seconds,
              fit_seconds = seconds - generate_seconds,
              us_per_token = 1e6 * (seconds - generate_seconds) / read_tokens,
              rss_before_mb = rss_before, peak_rss_mb = status_mb("VmHWM"),
              triplets_mb = nnz * 12 / 2^20))
} else if (mode == "memory") {
  x <- do.call(rbind, lapply(seq_len(n_chunks), stream_chunk, tokens = chunk_tokens,
                             beta = beta, seed = seed))
  rss_before <- status_mb("VmRSS")
  started <- proc.time()[["elapsed"]]
  set.seed(seed)
  fit <- do.call(lda_online, fit_args(x))
  seconds <- proc.time()[["elapsed"]] - started
  record(list(mode = mode, tokens = sum(x@x), chunks = n_chunks, docs = nrow(x),
              nnz = length(x@x), seconds = seconds, generate_seconds = 0,
              fit_seconds = seconds, us_per_token = 1e6 * seconds / sum(x@x),
              rss_before_mb = rss_before, peak_rss_mb = status_mb("VmHWM"),
              triplets_mb = length(x@x) * 12 / 2^20))
} else if (mode == "update") {
  x <- do.call(rbind, lapply(seq_len(n_chunks), stream_chunk, tokens = chunk_tokens,
                             beta = beta, seed = seed))
  new <- stream_chunk(n_chunks + 1, 0.1 * tokens, beta, seed)
  rownames(new) <- paste0("new", seq_len(nrow(new)))
  both <- rbind(x, new)
  timed <- function(expr) system.time(expr)[["elapsed"]]
  # A fit's time depends on its draws (how fast the topics form, and so
  # how many iterations the documents take), so runs vary the fit's seed
  # (BENCH_FIT_SEED) over the same corpus; both fits start from it.
  fit_seed <- as.integer(Sys.getenv("BENCH_FIT_SEED", seed))
  set.seed(fit_seed)
  whole_seconds <- timed(fit <- do.call(lda_online, fit_args(x)))
  update_seconds <- timed(updated <- lda_update(fit, new))
  set.seed(fit_seed)
  refit_seconds <- timed(do.call(lda_online, fit_args(both)))
  for (row in list(list(what = "lda_online, the corpus", docs = nrow(x),
                        tokens = sum(x@x), seconds = whole_seconds),
                   list(what = "lda_update, 10% new documents", docs = nrow(new),
                        tokens = sum(new@x), seconds = update_seconds),
                   list(what = "lda_online, corpus and new documents",
                        docs = nrow(x) + nrow(new), tokens = sum(x@x) + sum(new@x),
                        seconds = refit_seconds))) {
    row$mode <- mode
    row$fit_seed <- fit_seed
    row$us_per_token <- 1e6 * row$seconds / row$tokens
    record(row, "update-results.csv")
  }
} else if (mode == "mm") {
  # The stream as one MatrixMarket file (documents x terms, 1-based), for
  # gensim's MmCorpus, written chunk by chunk.
  path <- args[3]
  body <- paste0(path, ".body")
  unlink(body)
  nnz <- 0
  docs <- 0L  # integer, so that write.table() never writes an id as 1e+05
  for (i in seq_len(n_chunks)) {
    # gensim's reader wants the entries by document, and by term within one:
    # the column order of the transposed chunk.
    chunk <- methods::as(Matrix::t(stream_chunk(i, chunk_tokens, beta, seed)),
                         "TsparseMatrix")
    utils::write.table(data.frame(chunk@j + 1L + docs, chunk@i + 1L, chunk@x),
                       body, append = TRUE, row.names = FALSE, col.names = FALSE)
    nnz <- nnz + length(chunk@x)
    docs <- docs + ncol(chunk)
  }
  writeLines(c("%%MatrixMarket matrix coordinate real general",
               paste(docs, VOCABULARY, format(nnz, scientific = FALSE))), path)
  system(sprintf("cat %s >> %s && rm %s", shQuote(body), shQuote(path), shQuote(body)))
} else {
  stop("mode must be stream, memory, update or mm")
}
