# The collapsed variational candidates (candidate_cvb0(), method = "cvb0")
# against the samplers: their fits in cache/fits, the peers' means in
# results/panel-means.csv and, where retime.R has timed them alone, the
# least seconds of results/cvb0-times*.csv. Writes results/cvb0.csv (every
# fit) and results/cvb0-means.csv, and
# prints two markdown tables for README.md: every candidate's NPMI ·
# diversity · dead / duplicate pairs per corpus, and the target check
# (NPMI at least the best sampler's, 0 dead topics, at most 1 duplicate
# pair, at most half WarpLDA's seconds) with the held-out perplexity.
#   Rscript bench/defaults/cvb0_table.R

here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
files <- list.files(file.path(here, "cache", "fits"), "^cvb0-.*[.]rds$", full.names = TRUE)
fits <- do.call(rbind, lapply(files, readRDS))
fits <- fits[order(fits$corpus, fits$k, fits$candidate, fits$seed), ]
utils::write.csv(fits, file.path(here, "results", "cvb0.csv"), row.names = FALSE)
measures <- c("seconds", "npmi", "diversity", "dead", "duplicates", "perplexity")
keys <- fits[c("corpus", "k", "candidate")]
ours <- stats::aggregate(fits[measures], keys, mean)
ours$seeds <- stats::aggregate(fits$seed, keys, length)$x
# Seconds alone: the least of retime.R's runs (results/cvb0-times*.csv),
# since the other jobs of the shared machine only ever slow a fit down.
times_files <- list.files(file.path(here, "results"), "^cvb0-times.*[.]csv$", full.names = TRUE)
ours$alone_seconds <- NA_real_
if (length(times_files) > 0L) {
  times <- do.call(rbind, lapply(times_files, utils::read.csv, stringsAsFactors = FALSE))
  least <- stats::aggregate(times["seconds"], times[c("corpus", "k", "candidate")], min)
  at <- match(paste(ours$corpus, ours$k, ours$candidate),
              paste(least$corpus, least$k, least$candidate))
  ours$alone_seconds <- least$seconds[at]
}
utils::write.csv(ours, file.path(here, "results", "cvb0-means.csv"), row.names = FALSE)

peers <- utils::read.csv(file.path(here, "results", "panel-means.csv"), stringsAsFactors = FALSE)
samplers <- peers[peers$tool %in% c("gibbs", "seededlda", "warplda"), ]
cells <- unique(ours[c("corpus", "k")])
order_corpora <- c("ap", "brown", "inaugural", "reviews", "movies")
cells <- cells[order(match(cells$corpus, order_corpora), cells$k), ]
best <- do.call(rbind, lapply(seq_len(nrow(cells)), function(i) {
  s <- samplers[samplers$corpus == cells$corpus[i] & samplers$k == cells$k[i], ]
  top <- s[which.max(s$npmi), ]
  warp <- s[s$tool == "warplda", ]
  data.frame(corpus = cells$corpus[i], k = cells$k[i], best_tool = top$tool,
             best_npmi = top$npmi, warplda_seconds = warp$seconds)
}))
cell_names <- sprintf("%s k=%d", cells$corpus, cells$k)
header <- c(paste0("| candidate | ", paste(cell_names, collapse = " | "), " |"),
            paste0("|---|", strrep("---|", nrow(cells))))

cat("NPMI · diversity · dead/duplicate pairs, means of the seeds:\n\n")
cat(header, sep = "\n")
for (candidate in unique(ours$candidate)) {
  cell <- vapply(seq_len(nrow(cells)), function(i) {
    m <- ours[ours$candidate == candidate & ours$corpus == cells$corpus[i] &
                ours$k == cells$k[i], ]
    if (nrow(m) == 0L) return("-")
    sprintf("%.3f · %.2f · %g/%g", m$npmi, m$diversity, m$dead, m$duplicates)
  }, "")
  cat(sprintf("| %s | %s |\n", candidate, paste(cell, collapse = " | ")))
}
cat(sprintf("| best sampler | %s |\n", paste(sprintf("%.3f %s", best$best_npmi,
                                                      best$best_tool), collapse = " | ")))

cat("\nThe target, per candidate and corpus: seconds alone on all cores · NPMI",
    "- best sampler's · dead/duplicates · held-out perplexity; * where all of",
    "it is met:\n\n")
cat(header, sep = "\n")
met_count <- integer()
for (candidate in unique(ours$candidate[!is.na(ours$alone_seconds)])) {
  met <- 0L
  cell <- vapply(seq_len(nrow(cells)), function(i) {
    m <- ours[ours$candidate == candidate & ours$corpus == cells$corpus[i] &
                ours$k == cells$k[i], ]
    if (nrow(m) == 0L) return("-")
    seconds <- m$alone_seconds
    ok <- m$npmi >= best$best_npmi[i] && m$dead == 0 && m$duplicates <= 1 &&
      isTRUE(seconds <= best$warplda_seconds[i] / 2)
    if (ok) met <<- met + 1L
    sprintf("%s · %+.3f · %g/%g · %.0f%s",
            if (is.na(seconds)) "-" else sprintf("%.2f", seconds),
            m$npmi - best$best_npmi[i], m$dead, m$duplicates, m$perplexity,
            if (ok) " *" else "")
  }, "")
  met_count[candidate] <- met
  cat(sprintf("| %s | %s |\n", candidate, paste(cell, collapse = " | ")))
}
cat(sprintf("| half WarpLDA's seconds | %s |\n",
            paste(sprintf("%.2f", best$warplda_seconds / 2), collapse = " | ")))
cat("\nCells meeting the target, per timed candidate:\n")
print(sort(met_count, decreasing = TRUE))
