# EXPERIMENT, not package code: a quick collapsed variational (CVB0) fit
# written in plain R, to see whether collapsed updates close the NPMI gap
# between this package's variational fits and the samplers on the panel's
# small corpora. Nothing here is used by the package.
#
# The updates are the synchronous form of CVB0 on the count matrix: every
# nonzero (document d, term w, count c) holds one topic distribution g
# shared by its c tokens, and each sweep sets, for all entries at once,
#   g_k  proportional to  (N_wk - g_k + eta) (N_dk - g_k + alpha) /
#                         (N_k - g_k + V eta)
# from the expected counts N of the previous sweep (one token's own share
# left out), then recounts N. The topics are (N_wk + eta) normalised, the
# documents' proportions (N_dk + alpha) normalised; both are scored by the
# panel's evaluator (evaluate.R).
#
#   Rscript bench/defaults/experiment_cvb0.R [corpora=inaugural,ap] [k=20]
#                                            [sweeps=200]
# Writes results/experiment-cvb0-<corpora>.csv (one row a fit).

here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
source(file.path(here, "experiment_setup.R"))
opt <- experiment_args(list(corpora = "inaugural,ap", k = "20", sweeps = "200"))

cvb0 <- function(x, k, alpha, eta, sweeps, seed) {
  t <- as(x, "TsparseMatrix")
  d <- t@i + 1L
  w <- t@j + 1L
  count <- t@x
  V <- ncol(x)
  set.seed(seed)
  g <- matrix(stats::rgamma(length(count) * k, 1), ncol = k)
  g <- g / rowSums(g)
  for (s in seq_len(sweeps)) {
    cg <- count * g
    n_wk <- rowsum(cg, w, reorder = TRUE)
    n_dk <- rowsum(cg, d, reorder = TRUE)
    n_k <- colSums(cg)
    # Terms and documents with no entry cannot occur: x has none.
    g <- (n_wk[w, , drop = FALSE] - g + eta) * (n_dk[d, , drop = FALSE] - g + alpha) /
      sweep(-g, 2L, n_k + V * eta, "+")
    g <- g / rowSums(g)
  }
  cg <- count * g
  n_wk <- matrix(0, V, k)
  n_wk[sort(unique(w)), ] <- rowsum(cg, w, reorder = TRUE)
  n_dk <- rowsum(cg, d, reorder = TRUE)
  topic_word <- t(n_wk) + eta
  doc_topic <- n_dk + alpha
  list(topic_word = topic_word / rowSums(topic_word),
       doc_topic = doc_topic / rowSums(doc_topic))
}

k <- as.integer(opt$k)
priors <- data.frame(name = c("warplda's (0.1, 0.01)", "seededlda's (0.5, 0.1)",
                              "Gibbs' (50/k, 0.1)", "(1, 0.05)"),
                     alpha = c(0.1, 0.5, 50 / k, 1), eta = c(0.01, 0.1, 0.1, 0.05))
rows <- list()
for (corpus_name in strsplit(opt$corpora, ",", fixed = TRUE)[[1]]) {
  x <- readRDS(file.path(here, "cache", "panel", paste0(corpus_name, ".rds")))$x
  for (p in seq_len(nrow(priors))) for (seed in 1:2) {
    started <- proc.time()[["elapsed"]]
    f <- cvb0(x, k, priors$alpha[p], priors$eta[p], as.integer(opt$sweeps), seed)
    seconds <- proc.time()[["elapsed"]] - started
    row <- cbind(data.frame(corpus = corpus_name, k = k, priors = priors$name[p],
                            alpha = priors$alpha[p], eta = priors$eta[p],
                            sweeps = as.integer(opt$sweeps), seed = seed,
                            seconds = seconds),
                 score_topics(f$topic_word, f$doc_topic, x))
    print(row)
    rows[[length(rows) + 1L]] <- row
  }
}
utils::write.csv(do.call(rbind, rows), file.path(here, "results", sprintf("experiment-cvb0-%s.csv", gsub(",", "-", opt$corpora))),
                 row.names = FALSE)
