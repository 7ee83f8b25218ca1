# Times this package's chosen candidates again, one fit after the other and
# nothing else of this benchmark running, since the panel's own runs put
# several fits on the machine at once. Seed 1, the whole corpus.
#   Rscript bench/defaults/retime.R [threads=8] [candidates=a,b,...] [out=NAME]
#                                   [ks=10,20,30]
# Writes results/NAME.csv (panel-times unless told): corpus, k, candidate,
# threads, seconds, and the machine's 1-minute load average before the fit.

args <- commandArgs(trailingOnly = TRUE)
opt <- list(threads = "8", out = "panel-times", ks = "10,20,30",
            candidates = paste("defaults", "alpha50k-eta0.1", "online-passes30",
                               "alpha50k-eta0.1-batch-passes50",
                               "alpha50k-eta0.05-batch-passes50",
                               "alpha50k-eta0.1-batch-passes100",
                               "alpha1-eta0.05-batch-passes50",
                               "alpha1-eta0.05-batch-passes100", sep = ","))
for (a in args) {
  kv <- strsplit(a, "=", fixed = TRUE)[[1]]
  opt[[kv[1]]] <- kv[2]
}
.libPaths(c(strsplit(Sys.getenv("PANEL_LIBS"),
                     ":", fixed = TRUE)[[1]], .libPaths()))
suppressPackageStartupMessages(library(borvik.tane))
here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
source(file.path(here, "candidates.R"))
threads <- as.integer(opt$threads)
cases <- data.frame(corpus = c("ap", "brown", "inaugural", "reviews", rep("movies", 3)),
                    k = c(20L, 20L, 20L, 20L, 10L, 20L, 30L))
cases <- cases[cases$k %in% as.integer(strsplit(opt$ks, ",", fixed = TRUE)[[1]]), ]
rows <- list()
for (i in seq_len(nrow(cases))) {
  x <- readRDS(file.path(here, "cache", "panel", paste0(cases$corpus[i], ".rds")))$x
  for (candidate in strsplit(opt$candidates, ",", fixed = TRUE)[[1]]) {
    load <- as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1])
    options <- candidate_options(candidate, cases$k[i])
    candidate_internals(candidate)
    set.seed(1)
    started <- proc.time()[["elapsed"]]
    suppressWarnings(do.call(lda_online, c(list(x, k = cases$k[i], threads = threads),
                                           options)))
    seconds <- proc.time()[["elapsed"]] - started
    rows[[length(rows) + 1L]] <- data.frame(corpus = cases$corpus[i], k = cases$k[i],
                                            candidate = candidate, threads = threads,
                                            seconds = seconds, load = load)
    cat(sprintf("%s k=%d %s: %.2f s (load %.1f)\n", cases$corpus[i], cases$k[i],
                candidate, seconds, load))
  }
}
utils::write.csv(do.call(rbind, rows), file.path(here, "results", paste0(opt$out, ".csv")),
                 row.names = FALSE)
