# The vectors the digamma benchmarks time: the lambda and gamma of a
# single-threaded fit of the package's brown_dtm (K = 50, the settings of
# bench/run) and 10^6 log-uniform arguments from each range of Boost's
# formula. Sourced by vectors.R and write-vectors.R.
digamma_bench_vectors <- function() {
  here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                            value = TRUE)))
  source(file.path(here, "..", "runners", "common.R"))
  m <- methods::as(borvik.tane::brown_dtm, "TsparseMatrix")
  set.seed(1)
  topics <- 50L
  fit <- threaded_routine()(m@i, m@j, as.integer(m@x), topics,
    2L, 256L, 100L, 64, 0.7, 1 / topics, 1 / topics, 1L)
  log_uniform <- function(lo, hi) exp(runif(1e6, log(lo), log(hi)))
  list(lambda = as.vector(fit$Lambda), gamma = as.vector(fit$Gamma),
       `(1e-4, 1)` = log_uniform(1e-4, 1), `[1, 2)` = log_uniform(1, 2),
       `(2, 10)` = log_uniform(2, 10), `[10, 1e7)` = log_uniform(10, 1e7))
}
