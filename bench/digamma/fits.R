# Whole single-threaded fits of two builds, in interleaved rounds (the order
# of the two builds alternates from round to round), each in a fresh R
# process (fit-one.R): Brown at K = 50 and synth-1e6 at K = 100. Writes one
# row per fit and prints the medians, the ratio of the new build's to the
# base's, and whether both builds gave the same lambda.
# Usage: Rscript fits.R LIB_BASE LIB_NEW SYNTH_DIR ROUNDS OUT_CSV
args <- commandArgs(trailingOnly = TRUE)
libs <- c(base = args[1], new = args[2])
corpora <- list(brown = list(path = "brown", topics = 50L),
                `synth-1e6` = list(path = args[3], topics = 100L))
rounds <- as.integer(args[4])
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
rows <- list()
for (r in seq_len(rounds)) {
  order <- if (r %% 2 == 1) names(libs) else rev(names(libs))
  for (corpus in names(corpora)) {
    for (build in order) {
      out <- system2("Rscript", c("--vanilla", file.path(here, "fit-one.R"), libs[[build]],
                                  corpora[[corpus]]$path, corpora[[corpus]]$topics, 1),
                     stdout = TRUE)
      fields <- strsplit(tail(out, 1), " ")[[1]]
      rows[[length(rows) + 1]] <- data.frame(round = r, corpus = corpus, build = build,
        seconds = as.numeric(fields[1]), lambda_sum = fields[2])
      cat(sprintf("round %d %-9s %-4s %7.3f s\n", r, corpus, build, as.numeric(fields[1])))
    }
  }
}
fits <- do.call(rbind, rows)
utils::write.csv(fits, args[5], row.names = FALSE)
for (corpus in names(corpora)) {
  f <- fits[fits$corpus == corpus, ]
  base <- stats::median(f$seconds[f$build == "base"])
  new <- stats::median(f$seconds[f$build == "new"])
  cat(sprintf("%-9s base %.3f s, new %.3f s: %.2fx; same lambda: %s\n", corpus, base, new,
              new / base, length(unique(f$lambda_sum)) == 1))
}
