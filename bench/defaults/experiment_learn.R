# EXPERIMENT: when the collapsed fit's learned priors take their steps.
# `alpha = "auto"` (eta 0.1) on the corpora given, at 200 sweeps, for each
# burn-in (the sweep of the first step) and spacing of the steps, set by
# overriding the package's collapsed_learning for the run; scored by the
# panel's evaluator. Chooses the values of collapsed_learning in
# R/collapsed.R.
#
#   Rscript bench/defaults/experiment_learn.R [corpora=ap,inaugural,brown]
#           [seeds=2] [threads=2] [sweeps=200] [eta=0.1]
#           [schedules=20/1,20/5,50/5,50/20,100/5] [out=experiment-learn]
# Writes results/<out>.csv (one row a fit).

here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
source(file.path(here, "experiment_setup.R"))
opt <- experiment_args(list(corpora = "ap,inaugural,brown", seeds = "2",
                            threads = "2", sweeps = "200", eta = "0.1",
                            schedules = "20/1,20/5,50/5,50/20,100/5",
                            out = "experiment-learn"))
split <- function(s) strsplit(s, ",", fixed = TRUE)[[1]]
schedules <- strsplit(split(opt$schedules), "/", fixed = TRUE)
eta <- if (opt$eta == "auto") "auto" else as.numeric(opt$eta)
ns <- asNamespace("borvik.tane")
unlockBinding("collapsed_learning", ns)
rows <- list()
for (corpus_name in split(opt$corpora)) {
  x <- readRDS(file.path(here, "cache", "panel", paste0(corpus_name, ".rds")))$x
  for (s in schedules) for (seed in seq_len(as.integer(opt$seeds))) {
    assign("collapsed_learning", list(after = as.integer(s[1]), every = as.integer(s[2])),
           envir = ns)
    set.seed(seed)
    started <- proc.time()[["elapsed"]]
    fit <- lda_online(x, 20, method = "cvb0", passes = as.integer(opt$sweeps),
                      alpha = "auto", eta = eta, threads = as.integer(opt$threads))
    seconds <- proc.time()[["elapsed"]] - started
    row <- cbind(data.frame(corpus = corpus_name, k = 20, after = as.integer(s[1]),
                            every = as.integer(s[2]), seed = seed, seconds = seconds,
                            alpha_min = min(fit$settings$alpha),
                            alpha_max = max(fit$settings$alpha),
                            eta = fit$settings$eta),
                 score_topics(fit$topic_word, fit$doc_topic, x))
    print(row)
    rows[[length(rows) + 1L]] <- row
  }
}
utils::write.csv(do.call(rbind, rows), file.path(here, "results", paste0(opt$out, ".csv")),
                 row.names = FALSE)
