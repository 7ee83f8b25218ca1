# Arguments of the kinds the engine's digamma meets or must survive, for
# the comparison of its digamma with Boost's (test-digamma.R and
# tools/digamma-verify.R). Each class holds n (or, for the bit patterns,
# about n/2) positive normal doubles, so none makes Boost fail, drawn from
# R's generator as it stands.

# x moved by k units in the last place (within x's binade).
ulp_steps <- function(x, k) x + k * 2^(floor(log2(abs(x))) - 52)

log_uniform <- function(n, lo, hi) exp(runif(n, log(lo), log(hi)))

# Doubles with random bits: sign, exponent and fraction all uniform.
random_bit_patterns <- function(n) {
  bytes <- as.raw(sample.int(256L, 8L * n, replace = TRUE) - 1L)
  readBin(bytes, "double", n = n, size = 8L, endian = "little")
}

# One function(n) per class.
digamma_argument_generators <- function() {
  root <- 1.4616321449683622
  near <- function(centres, spread) function(n) {
    at <- sample(centres, n, replace = TRUE)
    steps <- ulp_steps(at, sample(-spread:spread, n, replace = TRUE))
    relative <- at * (1 + runif(n, -1e-9, 1e-9))
    ifelse(runif(n) < 0.5, steps, relative)
  }
  below <- function(lo, limit) function(n) {
    x <- log_uniform(n, lo, limit)
    edge <- runif(n) < 0.1
    x[edge] <- ulp_steps(limit, -sample.int(4096L, sum(edge), replace = TRUE))
    x
  }
  edges <- c(2^-500, 2^-11, 0.5, 0.6, 1, 2, 3, 9, 10, 2^52, 1e-4, 1e7)
  list(
    log_uniform = function(n) log_uniform(n, 1e-4, 1e7),
    near_root = near(c(root, root - 1, root + 1, root + 5), 1000L),
    near_integers = near(c(1:20, 100, 1000), 64L),
    near_half_integers = near(c(1:20 - 0.5, 99.5), 64L),
    tiny = function(n) log_uniform(n, 2 * .Machine$double.xmin, 1e-4),
    # Whole vectors below 2^-5, which the fast path evaluates with cheaper
    # sums whose error grows up to 2^-5, and the last doubles below it.
    below_2_5 = below(2^-12, 2^-5),
    huge = function(n) log_uniform(n, 1e7, .Machine$double.xmax),
    # lambda: eta plus a topic's expected counts, spread over many scales;
    # gamma: alpha plus a document's counts spread over its topics.
    lda_lambda = function(n) sample(c(0.001, 0.01, 0.1), n, replace = TRUE) +
      ifelse(runif(n) < 0.6, 0, rexp(n) * 10^runif(n, -4, 5)),
    lda_gamma = function(n) sample(c(0.01, 0.05, 0.1, 0.5, 1), n, replace = TRUE) +
      ifelse(runif(n) < 0.5, 0, rgamma(n, 0.3) * 10^runif(n, 0, 3)),
    bit_patterns = function(n) {
      bits <- random_bit_patterns(n)
      abs(bits[is.finite(bits) & abs(bits) >= .Machine$double.xmin])
    },
    range_edges = near(edges, 4096L)
  )
}

digamma_argument_classes <- function(n) {
  lapply(digamma_argument_generators(), function(generate) generate(n))
}

# Values and errors element by element: the value, or the error's class
# and message, for each x. For arguments that can fail (poles, overflow).
digamma_outcomes <- function(x, path) {
  lapply(x, function(v) {
    tryCatch(list(value = borvik.tane:::digamma_engine(v, path)),
             error = function(e) list(class = class(e), message = conditionMessage(e)))
  })
}

# Arguments Boost answers specially: poles, the edges of the double range,
# non-finite values, negatives (reflection) and random signed bit patterns.
digamma_special_arguments <- function(n_bits) {
  c(0, -0, -1, -2, -3.5, -1e6, -2^52 - 2, -0.5, -1 + 2^-52, -1e-300,
    5e-324, 1e-310, .Machine$double.xmin, .Machine$double.xmin * 2,
    .Machine$double.xmax, -.Machine$double.xmax, 2^52, 2^53, 1e300,
    Inf, -Inf, NaN, NA, random_bit_patterns(n_bits))
}
