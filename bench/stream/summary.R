#!/usr/bin/env Rscript
# The tables of bench/stream/README.md from results.csv,
# gensim-results.csv and update-results.csv: per mode and size the median [min, max] over runs,
# the time per token against the in-memory fit of 10^6 tokens and against
# gensim at the same size, and the cost of lda_update() on new documents.
#
#   Rscript bench/stream/summary.R

here <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  dirname(normalizePath(file))
})
ours <- utils::read.csv(file.path(here, "results.csv"))
gensim_file <- file.path(here, "gensim-results.csv")
gensim <- if (file.exists(gensim_file)) utils::read.csv(gensim_file) else NULL

spread <- function(v, digits) {
  f <- function(x) formatC(x, digits = digits, format = "f")
  if (length(v) == 1L) return(f(v))
  sprintf("%s [%s, %s]", f(stats::median(v)), f(min(v)), f(max(v)))
}
size <- function(tokens) sub("e\\+0?", "e", sprintf("%.0e", tokens))
table_lines <- function(header, rows) {
  c(paste0("| ", paste(header, collapse = " | "), " |"),
    paste0("|", paste(rep("---", length(header)), collapse = "|"), "|"),
    vapply(rows, function(r) paste0("| ", paste(r, collapse = " | "), " |"),
           character(1)))
}

fits <- ours[ours$mode %in% c("memory", "stream"), ]
fits$size <- size(fits$tokens)
base <- stats::median(fits$us_per_token[fits$mode == "memory" &
                                          fits$size == "1e6"])
groups <- unique(fits[order(fits$tokens, fits$mode), c("mode", "size")])
fit_rows <- lapply(seq_len(nrow(groups)), function(g) {
  runs <- fits[fits$mode == groups$mode[g] & fits$size == groups$size[g], ]
  us <- stats::median(runs$us_per_token)
  peer <- if (!is.null(gensim)) gensim[size(gensim$tokens) == groups$size[g], ]
  vs_gensim <- if (!is.null(peer) && nrow(peer) > 0L) {
    sprintf("%.3f", us / stats::median(peer$us_per_token))
  } else "-"
  c(groups$mode[g], groups$size[g], nrow(runs), spread(runs$fit_seconds, 2),
    spread(runs$us_per_token, 3), sprintf("%.2f", us / base), vs_gensim,
    spread(runs$peak_rss_mb, 0), sprintf("%.0f", stats::median(runs$triplets_mb)))
})
if (!is.null(gensim)) {
  for (s in unique(size(gensim$tokens))) {
    runs <- gensim[size(gensim$tokens) == s, ]
    fit_rows[[length(fit_rows) + 1L]] <- c(
      "gensim MmCorpus", s, nrow(runs), spread(runs$fit_seconds, 1),
      spread(runs$us_per_token, 2),
      sprintf("%.1f", stats::median(runs$us_per_token) / base), "1",
      spread(runs$peak_rss_mb, 0), "-")
  }
}
cat(table_lines(c("fit", "tokens", "runs", "fit s", "µs per token",
                  "/ memory 1e6", "/ gensim", "peak RSS MiB", "triplets MiB"),
                fit_rows), sep = "\n")
cat("\n")

update_file <- file.path(here, "update-results.csv")
if (file.exists(update_file)) {
  updates <- utils::read.csv(update_file)
  # Runs come in threes: the fit of the corpus, the update, the refit.
  updates$run <- (seq_len(nrow(updates)) - 1L) %/% 3L
  updates$size <- size(updates$tokens[updates$what == "lda_online, the corpus"][
    updates$run + 1L])
  update_rows <- list()
  for (s in unique(updates$size)) {
    at <- updates[updates$size == s, ]
    whole <- at$seconds[at$what == "lda_online, the corpus"]
    for (what in unique(at$what)) {
      runs <- at[at$what == what, ]
      update_rows[[length(update_rows) + 1L]] <- c(
        s, what, stats::median(runs$docs), nrow(runs), spread(runs$seconds, 2),
        spread(runs$us_per_token, 3),
        spread(runs$seconds / whole, 3))
    }
  }
  cat(table_lines(c("corpus", "call", "documents", "runs", "s", "µs per token",
                    "/ fit of the corpus"), update_rows), sep = "\n")
}
