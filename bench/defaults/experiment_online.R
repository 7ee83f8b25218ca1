# EXPERIMENT: the priors of the online schedule. The panel's corpora are
# small enough that "auto" fits them in batch; here each is fitted with
# schedule = "online" forced (10 passes in minibatches of 128, tau0 10,
# kappa 0.7), under the priors in question, and scored by the panel's
# evaluator, to see whether the batch schedule's measured priors also suit
# the online one.
#
#   Rscript bench/defaults/experiment_online.R [k=20] [seeds=2] [threads=4]
# Writes results/experiment-online.csv (one row a fit).

here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
source(file.path(here, "experiment_setup.R"))
opt <- experiment_args(list(k = "20", seeds = "2", threads = "4"))
k <- as.integer(opt$k)
priors <- data.frame(name = c("1/k", "(1, 0.02)", "(0.5, 0.05)", "(50/k, 0.1)"),
                     alpha = c(1 / k, 1, 0.5, 50 / k), eta = c(1 / k, 0.02, 0.05, 0.1))
rows <- list()
options(borvik.tane.schedule_warnings = FALSE)
for (corpus_name in c("ap", "movies", "inaugural", "brown", "reviews")) {
  corpus <- readRDS(file.path(here, "cache", "panel", paste0(corpus_name, ".rds")))
  x <- corpus$x
  for (p in seq_len(nrow(priors))) for (seed in seq_len(as.integer(opt$seeds))) {
    set.seed(seed)
    started <- proc.time()[["elapsed"]]
    fit <- lda_online(x, k, schedule = "online", alpha = priors$alpha[p],
                      eta = priors$eta[p], threads = as.integer(opt$threads),
                      verbose = FALSE)
    seconds <- proc.time()[["elapsed"]] - started
    row <- cbind(data.frame(corpus = corpus_name, k = k, priors = priors$name[p],
                            seed = seed, seconds = seconds),
                 score_topics(fit$topic_word, fit$doc_topic, x))
    print(row)
    rows[[length(rows) + 1L]] <- row
  }
}
utils::write.csv(do.call(rbind, rows), file.path(here, "results", "experiment-online.csv"),
                 row.names = FALSE)
