# Prints the panel's fits, one fit.R argument list a line, the slow
# samplers first, for a job runner (see README.md):
#   Rscript bench/defaults/jobs.R part=peers|ours|priors|tune [tools=a,b]
#                                 [corpora=a,b] [threads=N] [ks=10,20,30]
#                                 [candidates=a,b] [seeds=1,2]
# k = 20 on every corpus and also 10 and 30 on movies; seeds 1 and 2
# unless told.
# part=priors: the learned priors' candidates (candidate_priors()) at k = 20.
# part=cvb0: the collapsed variational candidates (candidate_cvb0()), at
# the ks given (k = 20 unless told).
# part=sweeps: the collapsed sweeps in order (candidate_sweeps()), at the
# ks given (k = 20 unless told).
# part=tune: the tuning grid (candidate_tune()) or the candidates given, at
# the ks given (k = 20 unless told) on every corpus given.

args <- commandArgs(trailingOnly = TRUE)
opt <- list(part = "peers", tools = "gibbs,seededlda,warplda",
            corpora = "movies,reviews,ap,brown,inaugural", threads = "8",
            ks = "20", candidates = NULL, seeds = "1,2")
for (a in args) {
  kv <- strsplit(a, "=", fixed = TRUE)[[1]]
  opt[[kv[1]]] <- kv[2]
}
here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
source(file.path(here, "candidates.R"))
corpora <- strsplit(opt$corpora, ",", fixed = TRUE)[[1]]
cases <- do.call(rbind, lapply(corpora, function(corpus) {
  ks <- if (opt$part %in% c("tune", "cvb0", "sweeps")) as.integer(strsplit(opt$ks, ",", fixed = TRUE)[[1]]) else
    if (corpus == "movies" && opt$part != "priors") c(20L, 10L, 30L) else 20L
  data.frame(corpus = corpus, k = ks)
}))
lines <- character()
seeds <- as.integer(strsplit(opt$seeds, ",", fixed = TRUE)[[1]])
for (seed in seeds) for (i in seq_len(nrow(cases))) {
  if (opt$part == "peers") {
    for (tool in strsplit(opt$tools, ",", fixed = TRUE)[[1]]) {
      lines <- c(lines, sprintf("tool=%s corpus=%s k=%d seed=%d", tool,
                                cases$corpus[i], cases$k[i], seed))
    }
  } else {
    candidates <- if (!is.null(opt$candidates))
      strsplit(opt$candidates, ",", fixed = TRUE)[[1]] else
      switch(opt$part, priors = candidate_priors(), tune = candidate_tune(),
             cvb0 = candidate_cvb0(), sweeps = candidate_sweeps(),
             c(candidate_grid(), candidate_extra()))
    for (candidate in candidates) {
      lines <- c(lines, sprintf("tool=ours candidate=%s corpus=%s k=%d seed=%d threads=%s",
                                candidate, cases$corpus[i], cases$k[i], seed,
                                opt$threads))
    }
  }
}
writeLines(lines)
