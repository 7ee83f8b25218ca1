# The cases of tools/compare-builds.sh, run against the build in the library
# given as the first argument; results are saved to the second.
args <- commandArgs(TRUE)
library(Matrix)
library(borvik.tane, lib.loc = args[1])

# The routine through its one R-level caller. Revisions older than that
# caller get the bare call instead, which takes the same arguments in the
# same order.
routine <- if (exists("lda_online_routine", envir = asNamespace("borvik.tane"),
                      inherits = FALSE)) {
  get("lda_online_routine", envir = asNamespace("borvik.tane"))
} else {
  function(...) .Call("_borvik_tane_lda_online_cpp", ..., PACKAGE = "borvik.tane")
}

# The settings in the routine's order, after the three corpus vectors.
fit_case <- function(x, ...) {
  defaults <- list(num_topics = 10L, num_passes = 2L, batch_size = 64L,
                   max_iter = 100L, tau0 = 64, kappa = 0.7, eta = 0.1,
                   alpha = 0.1)
  s <- modifyList(defaults, list(...))
  set.seed(42)
  out <- tryCatch(
    list(fit = do.call(routine, c(list(x$d, x$t, x$c), s))),
    error = function(e) list(error = c(class(e)[1], conditionMessage(e))))
  out$seed <- .Random.seed
  out
}

triplets <- function(m) {
  m <- as(m, "TsparseMatrix")
  list(d = as.integer(m@i), t = as.integer(m@j), c = as.integer(round(m@x)))
}

brown <- triplets(brown_dtm[1:200, colSums(brown_dtm[1:200, ] > 0) > 0])
set.seed(7)
synthetic <- local({
  D <- 1500; W <- 3000
  d <- rep(0:(D - 1), each = 40)
  t <- sample.int(W, D * 40, replace = TRUE, prob = 1 / seq_len(W)) - 1L
  t[seq_len(W)] <- 0:(W - 1)  # every term used at least once
  list(d = as.integer(d), t = as.integer(t), c = rpois(D * 40, 1.5) + 1L)
})
small <- list(d = c(0L, 0L, 1L, 2L, 2L), t = c(0L, 1L, 1L, 2L, 0L), c = c(2L, 1L, 0L, 3L, 1L))

cases <- list(
  brown_k10 = fit_case(brown),
  brown_k25_one_pass = fit_case(brown, num_topics = 25L, num_passes = 1L, batch_size = 50L),
  synthetic_k20 = fit_case(synthetic, num_topics = 20L, batch_size = 256L),
  synthetic_short_batches = fit_case(synthetic, num_topics = 7L, batch_size = 333L, kappa = 0.5, tau0 = 1),
  negative_eta = fit_case(brown, num_topics = 5L, eta = -0.01, num_passes = 1L),
  no_iterations = fit_case(synthetic, num_topics = 5L, max_iter = 0L),
  kappa_zero = fit_case(small, num_topics = 2L, kappa = 0),
  error_term_out_of_range = fit_case(list(d = c(0L, 1L), t = c(0L, 5L), c = c(1L, 1L))),
  error_pole_alpha_zero = fit_case(small, num_topics = 3L, alpha = 0, batch_size = 1L),
  error_overflow_eta_inf = fit_case(small, num_topics = 3L, eta = Inf),
  # A zero count in a one-minibatch fit with rho = 1 leaves lambda = eta = -1
  # in that column, a pole only the refresh after the last minibatch meets.
  error_pole_last_refresh = fit_case(list(d = c(0L, 0L, 1L), t = c(0L, 1L, 2L), c = c(2L, 1L, 0L)),
                                     num_topics = 2L, kappa = 0, eta = -1, num_passes = 1L, batch_size = 2L),
  error_negative_topics = fit_case(small, num_topics = -3L),
  error_conversion = fit_case(small, kappa = "a")
)
saveRDS(cases, args[2])
