# The collapsed method's learned priors against its best fixed ones and the
# samplers, at k = 20 on the five corpora, means over seeds 1 to 4 on both
# sides. Fits: this checkout's cache/fits (the learned candidates, the
# fixed ones' seeds 3 and 4, the samplers' seeds 3 and 4) and the earlier
# runs' rows in results/cvb0.csv and results/panel.csv (seeds 1 and 2; the
# fixed priors' sweeps are the same bits since). Seconds alone: the least
# of retime.R's runs in results/learn-times*.csv (or cvb0-times*.csv).
# Writes results/OUT.csv (every fit) and results/OUT-means.csv (OUT is
# "learn" unless told; the rows of an earlier results/learn.csv count as
# fits too, so later candidates are tabled beside the samplers' 4 seeds
# without their cache), and prints the README table: seconds · NPMI (- best sampler's) · diversity ·
# dead/duplicate pairs · held-out perplexity, * where the whole target is
# met (NPMI at least the best sampler's 4-seed mean, 0 dead topics, at
# most 1 duplicate pair, at most half WarpLDA's seconds of seeds 1 and 2).
# With seeds=N the candidates need fits of seeds 1 to N and the samplers
# of 1 to 4, each side's means over its seeds up to N (WarpLDA's seconds
# still those of its seeds 1 and 2, the cache's before the CSVs'); with
# times=NAME the seconds alone are the least of results/NAME*.csv only.
# Below the table: each sampler's seconds, NPMI, diversity and dead /
# duplicate pairs, and each candidate's NPMI standard deviation over its
# seeds with the standard error of its difference from the best sampler's
# mean.
#   Rscript bench/defaults/learn_table.R [candidates=a,b,...] [out=OUT]
#                                        [seeds=N] [times=NAME]

here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
args <- commandArgs(trailingOnly = TRUE)
chosen <- NULL
out <- "learn"
n_seeds <- 4L
times_name <- NULL
for (a in args) {
  if (startsWith(a, "candidates=")) {
    chosen <- strsplit(sub("^candidates=", "", a), ",", fixed = TRUE)[[1]]
  }
  if (startsWith(a, "out=")) out <- sub("^out=", "", a)
  if (startsWith(a, "seeds=")) n_seeds <- as.integer(sub("^seeds=", "", a))
  if (startsWith(a, "times=")) times_name <- sub("^times=", "", a)
}
read <- function(name) utils::read.csv(file.path(here, "results", name), stringsAsFactors = FALSE)
files <- list.files(file.path(here, "cache", "fits"), "[.]rds$", full.names = TRUE)
cached <- do.call(rbind, lapply(files, readRDS))
earlier <- rbind(read("cvb0.csv"), read("panel.csv")[names(read("cvb0.csv"))],
                 if (file.exists(file.path(here, "results", "learn.csv"))) read("learn.csv"))
samplers <- c("gibbs", "seededlda", "warplda")
keep <- function(f) {
  f[f$k == 20 & (f$tool %in% samplers | (f$tool == "ours" & startsWith(f$candidate, "cvb0-"))), ]
}
cached <- keep(cached)
earlier <- keep(earlier)
key <- function(f) paste(f$corpus, f$k, f$tool, f$candidate, f$seed)
earlier <- earlier[!duplicated(key(earlier)), ]
fits <- rbind(cached, earlier[!key(earlier) %in% key(cached), names(cached)])
# Only candidates with fits of seeds 1 to n_seeds, and the samplers with
# seeds 1 to 4.
fits <- fits[fits$seed <= n_seeds, ]
seeds_of <- stats::aggregate(fits$seed, fits[c("corpus", "tool", "candidate")], list)
needed <- ifelse(seeds_of$tool %in% samplers, min(4L, n_seeds), n_seeds)
complete <- seeds_of[mapply(function(s, n) all(seq_len(n) %in% s), seeds_of$x, needed), ]
fits <- fits[paste(fits$corpus, fits$tool, fits$candidate) %in%
               paste(complete$corpus, complete$tool, complete$candidate), ]
fits <- fits[order(fits$corpus, fits$tool, fits$candidate, fits$seed), ]
utils::write.csv(fits, file.path(here, "results", paste0(out, ".csv")), row.names = FALSE)

measures <- c("seconds", "npmi", "diversity", "dead", "duplicates", "perplexity")
keys <- fits[c("corpus", "k", "tool", "candidate")]
means <- stats::aggregate(fits[measures], keys, mean)
means$seeds <- stats::aggregate(fits$seed, keys, length)$x
means$npmi_sd <- stats::aggregate(fits$npmi, keys, stats::sd)$x
times_pattern <- if (is.null(times_name)) sprintf("^(learn|cvb0|%s)-times.*[.]csv$", out) else
  sprintf("^%s.*[.]csv$", times_name)
times_files <- list.files(file.path(here, "results"), times_pattern, full.names = TRUE)
times <- do.call(rbind, lapply(times_files, utils::read.csv, stringsAsFactors = FALSE))
least <- stats::aggregate(times["seconds"], times[c("corpus", "k", "candidate")], min)
at <- match(paste(means$corpus, means$k, means$candidate),
            paste(least$corpus, least$k, least$candidate))
means$alone_seconds <- ifelse(means$tool == "ours", least$seconds[at], NA_real_)
utils::write.csv(means, file.path(here, "results", paste0(out, "-means.csv")), row.names = FALSE)

corpora <- intersect(c("ap", "brown", "inaugural", "reviews", "movies"), means$corpus)
peer <- means[means$tool %in% samplers, ]
best <- do.call(rbind, lapply(corpora, function(corpus) {
  s <- peer[peer$corpus == corpus, ]
  top <- s[which.max(s$npmi), ]
  # WarpLDA's seconds: the mean of seeds 1 and 2, timed in the panel's
  # quieter run (seeds 3 and 4 ran beside five other samplers and took two
  # to five times as long).
  warp <- fits[fits$tool == "warplda" & fits$corpus == corpus & fits$seed <= 2, ]
  data.frame(corpus = corpus, best_tool = top$tool, best_npmi = top$npmi,
             best_seeds = top$seeds, warplda_seconds = mean(warp$seconds))
}))
ours <- means[means$tool == "ours", ]
candidates <- if (is.null(chosen)) unique(ours$candidate) else chosen
cat(paste0("| candidate | ", paste(corpora, collapse = " | "), " | cells met |\n"))
cat(paste0("|---|", strrep("---|", length(corpora)), "---|\n"))
for (candidate in candidates) {
  met <- 0L
  cell <- vapply(seq_along(corpora), function(i) {
    m <- ours[ours$candidate == candidate & ours$corpus == corpora[i], ]
    if (nrow(m) == 0L) return("-")
    seconds <- m$alone_seconds
    ok <- m$npmi >= best$best_npmi[i] && m$dead == 0 && m$duplicates <= 1 &&
      isTRUE(seconds <= best$warplda_seconds[i] / 2)
    if (ok) met <<- met + 1L
    sprintf("%s · %.4f (%+.4f) · %.2f · %g/%g · %.0f%s",
            if (is.na(seconds)) "-" else sprintf("%.2f", seconds), m$npmi,
            m$npmi - best$best_npmi[i], m$diversity, m$dead, m$duplicates,
            m$perplexity, if (ok) " *" else "")
  }, "")
  cat(sprintf("| %s | %s | %d |\n", candidate, paste(cell, collapse = " | "), met))
}
cat(sprintf("| half WarpLDA's seconds (seeds 1, 2) | %s | |\n",
            paste(sprintf("%.2f", best$warplda_seconds / 2), collapse = " | ")))
cat(sprintf("| best sampler | %s | |\n", paste(sprintf("%.4f %s (%d seeds)",
    best$best_npmi, best$best_tool, best$best_seeds), collapse = " | ")))
for (tool in samplers) {
  s <- vapply(corpora, function(corpus) {
    m <- peer[peer$tool == tool & peer$corpus == corpus, ]
    if (nrow(m) == 0L) "-" else sprintf("%.1f · %.4f · %.2f · %g/%g (%d)", m$seconds,
                                        m$npmi, m$diversity, m$dead, m$duplicates, m$seeds)
  }, "")
  cat(sprintf("| %s: s · NPMI · diversity · dead/dup (seeds) | %s | |\n", tool,
              paste(s, collapse = " | ")))
}
for (candidate in candidates) {
  s <- vapply(seq_along(corpora), function(i) {
    m <- ours[ours$candidate == candidate & ours$corpus == corpora[i], ]
    b <- peer[peer$tool == best$best_tool[i] & peer$corpus == corpora[i], ]
    if (nrow(m) == 0L) "-" else sprintf("%.4f (%.4f)", m$npmi_sd,
                                        sqrt(m$npmi_sd^2 / m$seeds + b$npmi_sd^2 / b$seeds))
  }, "")
  cat(sprintf("| %s: NPMI sd over seeds (standard error of the difference) | %s | |\n",
              candidate, paste(s, collapse = " | ")))
}
