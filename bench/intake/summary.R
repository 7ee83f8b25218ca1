# The tables of bench/intake/README.md from the CSVs run.R writes:
# Rscript bench/intake/summary.R
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                         value = TRUE)))
read <- function(part) {
  path <- file.path(here, paste0(part, ".csv"))
  if (file.exists(path)) utils::read.csv(path, stringsAsFactors = FALSE)
}
ms <- function(x) sprintf("%.1f", 1000 * x)
spread <- function(x) sprintf("%s [%s, %s]", ms(stats::median(x)), ms(min(x)), ms(max(x)))

intake <- read("intake")
if (!is.null(intake)) {
  cat("| build | rounds | intake ms |\n|---|---|---|\n")
  for (b in unique(intake$build)) {
    s <- intake$seconds[intake$build == b]
    cat(sprintf("| %s | %d | %s |\n", b, length(s), spread(s)))
  }
  cat("\n")
}

stream <- read("stream")
if (!is.null(stream)) {
  # One run per build, K and first chunk's terms (the chunks bring 50 new
  # terms each); the first chunk, which draws the whole model, is left out.
  stream$first_terms <- stream$model_terms - (stream$chunk - 1) * 50
  stream <- stream[stream$chunk > 1, ]
  cat("| build | K | model terms | chunks | overhead ms, median of chunks 2-50 | 51-100 | 101-150 | 151-200 | all chunks [min, max] |\n")
  cat("|---|---|---|---|---|---|---|---|---|\n")
  for (r in split(stream, list(stream$build, stream$topics, stream$first_terms), drop = TRUE)) {
    by_q <- tapply(r$overhead_seconds, cut(r$chunk, c(1, 50, 100, 150, 200)), stats::median)
    cat(sprintf("| %s | %d | %s to %s | %d | %s | %s |\n", r$build[1], r$topics[1],
                format(min(r$model_terms), big.mark = ","),
                format(max(r$model_terms), big.mark = ","), max(r$chunk),
                paste(ifelse(is.na(by_q), "-", ms(by_q)), collapse = " | "),
                spread(r$overhead_seconds)))
  }
  cat("\n")
}

threads <- read("threads")
if (!is.null(threads)) {
  # Medians [min, max] over the rounds at each thread count the results
  # hold (a build's missing counts shown as -); each speed-up is of the
  # medians, against the same build at 1 thread.
  seconds <- function(x) {
    if (length(x) == 0L) return("-")
    sprintf("%.2f [%.2f, %.2f]", stats::median(x), min(x), max(x))
  }
  counts <- sort(unique(threads$threads))
  many <- counts[counts > 1]
  cat("| build | rounds |", paste(sprintf("%d thread%s s", counts, ifelse(counts == 1, "", "s")), collapse = " | "),
      "|", paste(sprintf("speed-up at %d", many), collapse = " | "), "|\n")
  cat("|", paste(rep("---", 2 + length(counts) + length(many)), collapse = " | "), "|\n")
  for (b in unique(threads$build)) {
    at <- lapply(counts, function(n) threads$seconds[threads$build == b & threads$threads == n])
    one <- at[[1]]
    ups <- vapply(at[counts > 1], function(x) {
      if (length(x) == 0L || length(one) == 0L) "-" else sprintf("%.2f", stats::median(one) / stats::median(x))
    }, "")
    cat(sprintf("| %s | %d | %s | %s |\n", b, max(lengths(at)),
                paste(vapply(at, seconds, ""), collapse = " | "), paste(ups, collapse = " | ")))
  }
}
