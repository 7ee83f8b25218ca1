# Gathers the panel's fits (cache/fits/*.rds) into results/panel.csv (one
# row per fit) and results/panel-means.csv (means over the seeds), and
# prints the tables of README.md: seconds · NPMI · diversity · dead /
# duplicate pairs per corpus and k, then this package's held-out
# perplexity, then each candidate against the target at k = 20.
#   Rscript bench/defaults/tables.R [readme=yes]
# With readme=yes the tables also replace what stands between the
# panel-tables markers of README.md.

here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
files <- list.files(file.path(here, "cache", "fits"), "[.]rds$", full.names = TRUE)
fits <- do.call(rbind, lapply(files, readRDS))
# Fits recorded in results/panel.csv by an earlier run and not in the cache
# (another checkout's) are taken from the CSV.
recorded <- utils::read.csv(file.path(here, "results", "panel.csv"),
                            stringsAsFactors = FALSE)
key <- function(f) paste(f$corpus, f$k, f$tool, f$candidate, f$seed)
if (is.null(fits)) fits <- recorded[0, ]
fits <- rbind(fits, recorded[!key(recorded) %in% key(fits), names(fits)])
fits <- fits[order(fits$corpus, fits$k, fits$tool, fits$candidate, fits$seed), ]
results <- file.path(here, "results")
utils::write.csv(fits, file.path(results, "panel.csv"), row.names = FALSE)

measures <- c("seconds", "npmi", "diversity", "dead", "duplicates", "perplexity")
means <- stats::aggregate(fits[measures],
                          fits[c("corpus", "k", "tool", "candidate")],
                          mean)
means$seeds <- stats::aggregate(fits$seed, fits[c("corpus", "k", "tool", "candidate")],
                                length)$x
utils::write.csv(means, file.path(results, "panel-means.csv"), row.names = FALSE)

cells <- unique(means[c("corpus", "k")])
order_corpora <- c("ap", "brown", "inaugural", "reviews", "movies")
cells <- cells[order(match(cells$corpus, order_corpora), cells$k), ]
cell_names <- sprintf("%s k=%d", cells$corpus, cells$k)
peer_names <- c(gibbs = "topicmodels Gibbs, 2000 iterations",
                vem = "topicmodels VEM (alpha estimated)",
                seededlda = "seededlda", warplda = "text2vec WarpLDA",
                warplda1000 = "text2vec WarpLDA, 1000 iterations")
rows <- unique(means[c("tool", "candidate")])
source(file.path(here, "candidates.R"))
rows <- rows[order(rows$tool == "ours", match(rows$tool, names(peer_names)),
                   match(rows$candidate, candidate_grid())), ]
label <- ifelse(rows$tool == "ours", paste("borvik.tane", rows$candidate),
                peer_names[rows$tool])

lookup <- function(tool, candidate, corpus, k) {
  means[means$tool == tool & means$candidate == candidate &
          means$corpus == corpus & means$k == k, ]
}

table_of <- function(format_cell, rows_shown = rep(TRUE, nrow(rows))) {
  lines <- c(paste0("| tool | ", paste(cell_names, collapse = " | "), " |"),
             paste0("|---|", strrep("---|", length(cell_names))))
  for (r in which(rows_shown)) {
    cell <- vapply(seq_len(nrow(cells)), function(c) {
      m <- lookup(rows$tool[r], rows$candidate[r], cells$corpus[c], cells$k[c])
      if (nrow(m) == 0L) "-" else format_cell(m)
    }, "")
    lines <- c(lines, paste0("| ", label[r], " | ", paste(cell, collapse = " | "), " |"))
  }
  lines
}

main <- table_of(function(m) {
  sprintf("%.1f · %.3f · %.2f · %g/%g%s", m$seconds, m$npmi, m$diversity,
          m$dead, m$duplicates, if (m$seeds < 2) " (1 seed)" else "")
})
perplexities <- table_of(function(m) {
  if (is.na(m$perplexity)) "-" else sprintf("%.0f", m$perplexity)
}, rows$tool == "ours")

# The rerun's times (retime.R), where there is one.
times_file <- file.path(results, "panel-times.csv")
times <- if (file.exists(times_file)) utils::read.csv(times_file) else NULL
rerun_seconds <- function(candidate, corpus, k) {
  if (is.null(times)) return(NA_real_)
  t <- times$seconds[times$candidate == candidate & times$corpus == corpus & times$k == k]
  if (length(t)) t[1] else NA_real_
}
times_lines <- character()
if (!is.null(times)) {
  times_lines <- c(paste0("| candidate | ", paste(cell_names, collapse = " | "), " |"),
                   paste0("|---|", strrep("---|", length(cell_names))))
  for (candidate in unique(times$candidate)) {
    cell <- vapply(seq_len(nrow(cells)), function(c) {
      t <- times[times$candidate == candidate & times$corpus == cells$corpus[c] &
                   times$k == cells$k[c], ]
      if (nrow(t) == 0L) "-" else sprintf("%.2f (load %.0f)", t$seconds[1], t$load[1])
    }, "")
    times_lines <- c(times_lines, paste0("| ", candidate, " | ", paste(cell, collapse = " | "), " |"))
  }
  times_lines <- c("", sprintf("Seconds of this package's fits timed again one after the other (retime.R, %d threads, seed 1; the machine's load average before each fit):", times$threads[1]), "", times_lines)
}

# The target at k = 20: NPMI at least the best peer sampler's, 0 dead, at
# most 1 duplicate pair, at most half of WarpLDA's seconds.
target <- function(candidate) {
  verdicts <- vapply(which(cells$k == 20L), function(c) {
    corpus <- cells$corpus[c]
    m <- lookup("ours", candidate, corpus, 20L)
    peers <- means[means$corpus == corpus & means$k == 20L &
                     means$tool %in% c("gibbs", "seededlda", "warplda"), ]
    warp <- peers$seconds[peers$tool == "warplda"]
    seconds <- rerun_seconds(candidate, corpus, 20L)
    if (is.na(seconds)) seconds <- m$seconds
    if (nrow(m) == 0L || nrow(peers) == 0L) return("-")
    fails <- c(if (m$npmi < max(peers$npmi)) sprintf("NPMI %+.3f", m$npmi - max(peers$npmi)),
               if (m$dead > 0) "dead",
               if (m$duplicates > 1) "duplicates",
               if (length(warp) && seconds > warp / 2) "time")
    if (length(fails)) paste(fails, collapse = ", ") else "met"
  }, "")
  verdicts
}
ours <- rows$candidate[rows$tool == "ours"]
k20 <- cell_names[cells$k == 20L]
target_lines <- c(paste0("| candidate | ", paste(k20, collapse = " | "), " |"),
                  paste0("|---|", strrep("---|", length(k20))))
for (candidate in ours) {
  target_lines <- c(target_lines, paste0("| ", candidate, " | ",
                                         paste(target(candidate), collapse = " | "), " |"))
}
lines <- c("Seconds · NPMI · diversity · dead/duplicate pairs (means of the seeds):",
    "", main, "", "Held-out perplexity (this package's fits, 90% fitted):", "",
    perplexities, times_lines, "", "Against the target at k = 20 (what each candidate misses: NPMI below the best of Gibbs, seededlda and WarpLDA by, dead topics, more than 1 duplicate pair, more than half of WarpLDA's seconds, the rerun's seconds where there are some):", "", target_lines)
cat(lines, sep = "\n")
if ("readme=yes" %in% commandArgs(trailingOnly = TRUE)) {
  readme <- file.path(here, "README.md")
  text <- readLines(readme)
  from <- grep("<!-- panel-tables:begin -->", text, fixed = TRUE)
  to <- grep("<!-- panel-tables:end -->", text, fixed = TRUE)
  writeLines(c(text[seq_len(from)], lines, text[to:length(text)]), readme)
}
