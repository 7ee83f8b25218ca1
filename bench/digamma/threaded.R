# One threaded fit of synth-1e6 and predict() on held-out documents, timed:
#   Rscript threaded.R lib=LIB corpus=CORPUS_DIR threads=N seed=S
# Times the package's threaded fit alone (as bench/run's threaded settings
# call it, through bench/runners/common.R's threaded_routine()), then
# lda_online() as a user calls it, with the same settings given in full
# (K = 100, 2 passes, minibatches of 256, up to 100 iterations, tau0 = 64,
# kappa = 0.7, alpha = eta = 1/K), so that builds whose defaults differ fit
# the same model; its time includes the checks and the training bound it
# computes after the fit. predict() on that fit then infers the
# corpus's held-out documents (both halves of each, joined), the set taken
# four times over so that a call does a few thousand documents' work; it
# is timed three times, the median kept. Prints the threaded fit's seconds
# and a checksum of its lambda, lda_online()'s seconds, predict()'s, the
# documents predicted, and checksums of lda_online()'s lambda and of the
# prediction, for comparing builds.
# key=value arguments, as bench/runners' R runners take them.
source(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE))), "..", "runners", "common.R"))
settings <- parse_args(commandArgs(trailingOnly = TRUE))
corpus <- settings$corpus
threads <- as.integer(settings$threads)
library(borvik.tane, lib.loc = settings$lib)
meta <- jsonlite::fromJSON(file.path(corpus, "meta.json"))
documents <- function(file, rows) {
  t <- read_triplets(file.path(corpus, file))
  Matrix::sparseMatrix(i = t$docs + 1L, j = t$terms + 1L, x = as.double(t$counts),
                       dims = c(rows, meta$num_terms))
}
train <- documents("train.i32", meta$num_docs)
held_out <- documents("heldout_obs.i32", meta$heldout_docs) +
  documents("heldout_eval.i32", meta$heldout_docs)
held_out <- held_out[rep(seq_len(nrow(held_out)), 4), ]
topics <- 100L

t <- read_triplets(file.path(corpus, "train.i32"))
set.seed(as.integer(settings$seed))
engine_time <- timed(threaded_routine()(t$docs, t$terms, t$counts, topics, 2L,
  256L, 100L, 64, 0.7, 1 / topics, 1 / topics, threads))
set.seed(as.integer(settings$seed))
fit_time <- timed(lda_online(train, k = topics, schedule = "online", passes = 2,
  batch_size = 256, max_iter = 100, tau0 = 64, kappa = 0.7, alpha = 1 / topics,
  eta = 1 / topics, threads = threads, verbose = FALSE))
fit <- fit_time$value
predicted <- NULL
predict_seconds <- vapply(1:3, function(i) {
  p <- timed(predict(fit, held_out, threads = threads))
  predicted <<- p$value
  p$seconds
}, 0)
cat(sprintf("%.3f %.17g %.3f %.3f %d %.17g %.17g\n", engine_time$seconds,
            sum(engine_time$value$Lambda), fit_time$seconds,
            stats::median(predict_seconds), nrow(held_out), sum(fit$lambda),
            sum(predicted * seq_along(predicted))))
