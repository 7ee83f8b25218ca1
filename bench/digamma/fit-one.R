# One single-threaded fit, timed: Rscript fit-one.R LIB CORPUS TOPICS SEED
# CORPUS is "brown" (the package's brown_dtm) or a directory prepared by
# bench/prepare/synthetic.py (its train.i32). The settings are those of
# bench/run (2 passes, minibatches of 256, up to 100 iterations, tau0 = 64,
# kappa = 0.7, alpha = eta = 1 / topics). Prints the fit's seconds and a
# checksum of its lambda, for comparing builds.
args <- commandArgs(trailingOnly = TRUE)
lib <- args[1]; corpus <- args[2]; topics <- as.integer(args[3])
seed <- as.integer(args[4])
library(borvik.tane, lib.loc = lib)
source(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE))), "..", "runners", "common.R"))
triplets <- if (corpus == "brown") {
  m <- methods::as(borvik.tane::brown_dtm, "TsparseMatrix")
  list(docs = m@i, terms = m@j, counts = as.integer(m@x))
} else {
  path <- file.path(corpus, "train.i32")
  n <- file.size(path) %/% 12
  con <- file(path, "rb")
  t <- list(docs = readBin(con, "integer", n, size = 4, endian = "little"),
            terms = readBin(con, "integer", n, size = 4, endian = "little"),
            counts = readBin(con, "integer", n, size = 4, endian = "little"))
  close(con)
  t
}
set.seed(seed)
started <- proc.time()[["elapsed"]]
fit <- threaded_routine()(
  triplets$docs, triplets$terms, triplets$counts, topics, 2L, 256L, 100L,
  64, 0.7, 1 / topics, 1 / topics, 1L)
seconds <- proc.time()[["elapsed"]] - started
cat(sprintf("%.3f %.17g\n", seconds, sum(fit$Lambda)))
