# EXPERIMENT, not package code: does a start of lambda from documents, in
# place of the fit's random draws, give better topics at the best fixed
# priors? The package has no argument for a start, so the experiment builds
# a fit of one batch pass, puts the start into its `lambda` (and the
# matching `topic_word`), and goes on with lda_update() for the remaining
# passes at the batch step size (kappa = 0). The start: each topic is eta plus the counts of `docs` documents
# drawn at random without replacement (no document in two topics), times
# `scale`. Both fits are scored by the panel's evaluator (evaluate.R)
# beside the plain fit with the same settings and seed.
#
#   Rscript bench/defaults/experiment_start.R [corpora=inaugural,ap]
#       [candidate=alpha1-eta0.02] [passes=50] [docs=10] [threads=6]
# Writes results/experiment-start.csv (one row a fit).

here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
source(file.path(here, "experiment_setup.R"))
opt <- experiment_args(list(corpora = "inaugural,ap", candidate = "alpha1-eta0.02",
                            passes = "50", docs = "10", scale = "1", threads = "6"))
source(file.path(here, "candidates.R"))

k <- 20L
passes <- as.integer(opt$passes)
threads <- as.integer(opt$threads)
options <- c(candidate_options(opt$candidate, k), list(schedule = "batch"))

document_start <- function(x, k, eta, docs, scale) {
  picked <- matrix(sample.int(nrow(x), k * docs), k, docs)
  start <- t(vapply(seq_len(k), function(j) {
    Matrix::colSums(x[picked[j, ], , drop = FALSE])
  }, numeric(ncol(x))))
  eta + scale * start
}

fit_with <- function(x, seed, start) {
  set.seed(seed)
  call <- c(list(x, k = k, threads = threads), options)
  if (!start) {
    return(suppressWarnings(do.call(lda_online, c(call, list(passes = passes)))))
  }
  first <- suppressWarnings(do.call(lda_online, c(call, list(passes = 1))))
  lambda <- document_start(x, k, options$eta, as.integer(opt$docs),
                           as.numeric(opt$scale))
  dimnames(lambda) <- dimnames(first$lambda)
  first$lambda <- lambda
  first$topic_word <- lambda / rowSums(lambda)
  # kappa = 0 keeps the batch schedule's step size of 1; total_docs, as
  # the update would otherwise count x's documents twice.
  suppressWarnings(lda_update(first, x, passes = passes - 1L, kappa = 0,
                              total_docs = nrow(x), threads = threads,
                              keep_doc_topic = TRUE))
}

rows <- list()
for (corpus_name in strsplit(opt$corpora, ",", fixed = TRUE)[[1]]) {
  x <- readRDS(file.path(here, "cache", "panel", paste0(corpus_name, ".rds")))$x
  for (start in c(FALSE, TRUE)) for (seed in 1:2) {
    started <- proc.time()[["elapsed"]]
    f <- fit_with(x, seed, start)
    seconds <- proc.time()[["elapsed"]] - started
    doc_topic <- f$doc_topic
    if (is.null(doc_topic)) doc_topic <- predict(f, x, threads = threads)
    row <- cbind(data.frame(corpus = corpus_name, k = k, candidate = opt$candidate,
                            passes = passes, start = if (start) "documents" else "random",
                            seed = seed, seconds = seconds),
                 score_topics(f$topic_word, doc_topic, x))
    print(row)
    rows[[length(rows) + 1L]] <- row
  }
}
utils::write.csv(do.call(rbind, rows), file.path(here, "results", "experiment-start.csv"),
                 row.names = FALSE)
