# Gathers this package's tuning fits (cache/fits/*.rds of tool "ours")
# into results/tune.csv (one row a fit) and results/tune-means.csv (means
# over the seeds), and prints, per k, a table of the candidates ranked by
# their mean NPMI gap to the best of Gibbs, seededlda and WarpLDA (from
# results/panel-means.csv) over the corpora they were fitted on: seconds ·
# NPMI · diversity · dead/duplicate pairs · held-out perplexity.
#   Rscript bench/defaults/tune.R [top=N] [k=20] [match=REGEX] [passes=yes]
# Only the candidates whose name matches REGEX are shown (all by default);
# top=N shows the best N; passes=yes adds NPMI and perplexity against passes.

args <- commandArgs(trailingOnly = TRUE)
opt <- list(top = "1000", k = "20", match = ".")
for (a in args) {
  kv <- strsplit(a, "=", fixed = TRUE)[[1]]
  opt[[kv[1]]] <- kv[2]
}
here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
results <- file.path(here, "results")
files <- list.files(file.path(here, "cache", "fits"), "[.]rds$", full.names = TRUE)
fits <- do.call(rbind, lapply(files, readRDS))
fits <- fits[fits$tool == "ours", ]
fits <- fits[order(fits$corpus, fits$k, fits$candidate, fits$seed), ]
utils::write.csv(fits, file.path(results, "tune.csv"), row.names = FALSE)
measures <- c("seconds", "npmi", "diversity", "dead", "duplicates", "perplexity")
by <- fits[c("corpus", "k", "candidate")]
means <- stats::aggregate(fits[measures], by, mean)
means$seeds <- stats::aggregate(fits$seed, by, length)$x
utils::write.csv(means, file.path(results, "tune-means.csv"), row.names = FALSE)

peers <- utils::read.csv(file.path(results, "panel-means.csv"), stringsAsFactors = FALSE)
peers <- peers[peers$tool %in% c("gibbs", "seededlda", "warplda"), ]
best <- stats::aggregate(npmi ~ corpus + k, peers, max)
warp <- peers[peers$tool == "warplda", c("corpus", "k", "seconds")]
names(warp)[3] <- "warp_seconds"
means <- merge(merge(means, setNames(best, c("corpus", "k", "best")), all.x = TRUE),
               warp, all.x = TRUE)
means$gap <- means$npmi - means$best
means$ok <- means$dead == 0 & means$duplicates <= 1

order_corpora <- c("ap", "brown", "inaugural", "reviews", "movies")
for (k in as.integer(strsplit(opt$k, ",", fixed = TRUE)[[1]])) {
  m <- means[means$k == k & grepl(opt$match, means$candidate), ]
  if (!nrow(m)) next
  corpora <- intersect(order_corpora, m$corpus)
  summary <- stats::aggregate(cbind(gap, ok) ~ candidate, m, mean)
  counts <- stats::aggregate(gap ~ candidate, m, length)
  summary$corpora <- counts$gap[match(summary$candidate, counts$candidate)]
  summary <- summary[order(-summary$corpora, -summary$gap), ]
  summary <- utils::head(summary, as.integer(opt$top))
  cat(sprintf("\nk = %d: seconds · NPMI · diversity · dead/duplicates · perplexity (mean gap to the best peer over the corpora fitted)\n\n", k))
  cat("| candidate | mean gap |", paste(corpora, collapse = " | "), "|\n")
  cat("|---|---|", strrep("---|", length(corpora)), "\n", sep = "")
  for (i in seq_len(nrow(summary))) {
    cells <- vapply(corpora, function(corpus) {
      r <- m[m$candidate == summary$candidate[i] & m$corpus == corpus, ]
      if (!nrow(r)) return("-")
      sprintf("%.1f · %.3f · %.2f · %g/%g · %.0f", r$seconds, r$npmi, r$diversity,
              r$dead, r$duplicates, r$perplexity)
    }, "")
    cat(sprintf("| %s | %+.3f | %s |\n", summary$candidate[i], summary$gap[i],
                paste(cells, collapse = " | ")))
  }
}

# More passes, the rest the same: per prior pair and cell, NPMI and
# held-out perplexity at each number of passes (batch and "auto" fits
# alike; "auto" takes the batch schedule on these corpora).
if ("passes=yes" %in% args) {
  m <- means[grepl("-passes[0-9]+$", means$candidate) & grepl(opt$match, means$candidate), ]
  m$priors <- sub("-(batch-)?passes[0-9]+$", "", m$candidate)
  m$passes <- as.integer(sub("^.*-passes", "", m$candidate))
  m <- m[!duplicated(m[c("priors", "corpus", "k", "passes")]), ]
  cat("\nNPMI / held-out perplexity at 20, 50 and 100 passes\n\n")
  cat("| priors | corpus | k | 20 | 50 | 100 |\n|---|---|---|---|---|---|\n")
  for (g in split(m, list(m$priors, m$corpus, m$k), drop = TRUE)) {
    g <- g[order(g$passes), ]
    if (!all(c(20, 50, 100) %in% g$passes)) next
    cells <- sprintf("%.3f / %.0f", g$npmi, g$perplexity)[match(c(20, 50, 100), g$passes)]
    cat(sprintf("| %s | %s | %d | %s |\n", g$priors[1], g$corpus[1], g$k[1],
                paste(cells, collapse = " | ")))
  }
}
