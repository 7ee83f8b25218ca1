# The vectors of bench/digamma/base-new: the lambda and gamma of a
# single-threaded fit of the package's brown_dtm (K = 50, the settings of
# bench/run) and 10^6 log-uniform arguments from each range of Boost's
# formula, as little-endian doubles, one file each.
# Usage: Rscript bench/digamma/write-vectors.R OUT_DIR
out <- commandArgs(trailingOnly = TRUE)[1]
dir.create(out, showWarnings = FALSE, recursive = TRUE)
library(borvik.tane)
m <- methods::as(borvik.tane::brown_dtm, "TsparseMatrix")
set.seed(1)
topics <- 50L
fit <- borvik.tane:::lda_online_threaded(m@i, m@j, as.integer(m@x), topics,
  2L, 256L, 100L, 64, 0.7, 1 / topics, 1 / topics, 1L)
log_uniform <- function(lo, hi) exp(runif(1e6, log(lo), log(hi)))
vectors <- list(lambda = as.vector(fit$Lambda), gamma = as.vector(fit$Gamma),
                `lu-1e-4-1` = log_uniform(1e-4, 1), `lu-1-2` = log_uniform(1, 2),
                `lu-2-10` = log_uniform(2, 10), `lu-10-1e7` = log_uniform(10, 1e7))
for (name in names(vectors)) {
  writeBin(vectors[[name]], file.path(out, paste0(name, ".f64")), endian = "little")
}
