# The default seed weight: lda_online(x, k = 20, seed_words = seeds,
# seed_weight = w) on AssociatedPress for a range of weights, two seeds
# each, scored by how many seed words reach the top 10 terms of their own
# topic and by the NPMI of the seeded topics and of all topics (the panel's
# evaluator, evaluate.R).
#
# Usage (from the repository root, after panel.R):
#   Rscript bench/defaults/seed_weight.R [lib=LIB] [threads=8]
# Prints one row per weight (means over the seeds) and writes
# results/seed-weight.csv.

args <- commandArgs(trailingOnly = TRUE)
lib <- sub("^lib=", "", grep("^lib=", args, value = TRUE))
if (length(lib)) .libPaths(c(strsplit(lib, ":", fixed = TRUE)[[1]], .libPaths()))
threads <- as.integer(sub("^threads=", "", grep("^threads=", args, value = TRUE)))
if (!length(threads)) threads <- 8L
library(Matrix)
library(borvik.tane)
script <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- normalizePath(dirname(sub("^--file=", "", script)))
source(file.path(here, "evaluate.R"))
x <- readRDS(file.path(here, "cache", "panel", "ap.rds"))$x

# Four themes of the news of 1988 and words of each that the unseeded fits
# spread over several topics or leave out of the top 10.
seeds <- list(markets = c("stock", "market", "prices", "dollar"),
              courts = c("court", "judge", "trial", "jury"),
              campaign = c("bush", "dukakis", "campaign", "democratic"),
              weather = c("rain", "snow", "temperatures", "weather"))

rows <- list()
for (weight in c(1, 5, 20, 100, 500)) for (seed in 1:2) {
  set.seed(seed)
  fit <- lda_online(x, k = 20, seed_words = seeds, seed_weight = weight,
                    threads = threads)
  top <- terms(fit, 10)
  in_top <- mapply(function(label, words) mean(words %in% top[, label]),
                   names(seeds), seeds)
  npmi <- coherence(fit_like(fit$topic_word, x), x, n = 10)
  rows[[length(rows) + 1L]] <- data.frame(
    weight = weight, seed = seed, seeds_in_top10 = mean(in_top),
    npmi_seeded = mean(npmi[seq_along(seeds)]), npmi_all = mean(npmi),
    duplicates = duplicate_pairs(top))
}
results <- do.call(rbind, rows)
utils::write.csv(results, file.path(here, "results", "seed-weight.csv"),
                 row.names = FALSE)
print(stats::aggregate(results[-(1:2)], results["weight"], mean), digits = 3)
