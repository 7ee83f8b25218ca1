# The start values' cost: R's rgamma(n, 100, 100) against the package's
# start_draws(n) (the same values, drawn in bulk where R's generator allows;
# absent from builds before it), in ns per value, and the empty model of a
# fit (passes = 0: the intake and the K x W initial draws), rounds
# alternating in one process.
#   Rscript bench/intake/draws.R LIB LABEL [corpus=DIR] [n=4.7e6] [rounds=11]
args <- commandArgs(TRUE)
lib <- args[1]
label <- args[2]
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(here, "..", "runners", "common.R"))
a <- parse_args(args[-(1:2)])
number <- function(name, default) as.numeric(if (is.null(a[[name]])) default else a[[name]])
suppressPackageStartupMessages(library(borvik.tane, lib.loc = lib))
ns <- asNamespace("borvik.tane")
n <- number("n", 4.7e6)
rounds <- number("rounds", 11)
has_bulk <- exists("start_draws", envir = ns, inherits = FALSE)
corpus <- if (is.null(a$corpus)) "/tmp/corpora/synth-1e6" else a$corpus
t <- read_triplets(file.path(corpus, "train.i32"))
by_doc <- Matrix::sparseMatrix(i = t$terms + 1L, j = t$docs + 1L, x = as.double(t$counts))
settings <- list(num_topics = 100L, passes = 0L, batch_size = 256L, max_iter = 100L,
                 tau0 = 64, kappa = 0.7, eta = 0.01, alpha = 0.01, threads = 8L,
                 total_docs = NA_real_, seed = NA_real_, first_batch = 0L,
                 callback_every = 0L, gamma = NULL)
empty_model <- function() {
  ns$lda_fit(by_doc@p, by_doc@i, by_doc@x, nrow(by_doc), settings, NULL, NULL)
}
seconds <- function(code) system.time(code, gcFirst = TRUE)[[3]]
set.seed(1)
invisible(empty_model())  # the replica's self-check, once per session
r <- b <- f <- rep(NA_real_, rounds)
for (i in seq_len(rounds)) {
  set.seed(i); r[i] <- seconds(rgamma(n, 100, 100))
  if (has_bulk) { set.seed(i); b[i] <- seconds(ns$start_draws(n)) }
  set.seed(i); f[i] <- seconds(empty_model())
}
spread <- function(x, scale) {
  if (all(is.na(x))) return("-")
  sprintf("%.1f [%.1f, %.1f]", scale * stats::median(x), scale * min(x), scale * max(x))
}
cat(sprintf("| %s | %d | %s | %s | %s |\n", label, rounds, spread(r, 1e9 / n),
            spread(b, 1e9 / n), spread(f, 1000)))
