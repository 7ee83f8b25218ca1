# ns per element of the engine's digamma on LDA-like vectors: the lambda
# and gamma of a fit of the package's brown_dtm (K = 50, the settings of
# bench/run), and for reference 10^6 log-uniform arguments from each of the
# formula's ranges; through Boost alone, the engine with the CPU's build
# (AVX-512 or AVX2), the engine with the generic build, and each build of
# the fast path alone. Rounds interleave them; the median of each is
# reported, with its ratio to Boost.
# Usage: Rscript bench/digamma/vectors.R [rounds]
args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args)) as.integer(args[1]) else 15L
library(borvik.tane)
digamma_engine <- borvik.tane:::digamma_engine
native_engine <- function(...) invisible(borvik.tane:::native_engine(...))

here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(here, "bench-vectors.R"))
vectors <- digamma_bench_vectors()

# Through the vector in pieces of 4096 elements, so that each call's input
# and output stay in cache (as a fit's topic columns do) and R's call and
# allocation cost little per element.
ns_per_element <- function(x, path, generic) {
  native_engine(generic_kernels = generic)
  pieces <- split(x, ceiling(seq_along(x) / 4096))
  started <- proc.time()[["elapsed"]]
  for (r in 1:4) for (p in pieces) digamma_engine(p, path)
  (proc.time()[["elapsed"]] - started) / (4 * length(x)) * 1e9
}

ways <- list(boost = list("boost", FALSE), fast_cpu = list("engine", FALSE),
             fast_generic = list("engine", TRUE))
# Each build of the fast path alone (its fast results, the arguments it
# leaves to Boost not evaluated), where the CPU runs it: what a CPU with
# only that build would pay, before its fallbacks.
for (build in c("avx512", "avx2", "generic")) {
  if (!inherits(tryCatch(digamma_engine(1, build), error = identity), "error")) {
    ways[[paste0(build, "_alone")]] <- list(build, FALSE)
  }
}
rows <- list()
for (name in names(vectors)) {
  x <- vectors[[name]]
  times <- matrix(NA_real_, rounds, length(ways), dimnames = list(NULL, names(ways)))
  for (r in seq_len(rounds)) {
    for (w in names(ways)) times[r, w] <- ns_per_element(x, ways[[w]][[1]], ways[[w]][[2]])
  }
  med <- apply(times, 2, stats::median)
  share <- c(below_1 = mean(x < 1), from_1_to_10 = mean(x >= 1 & x < 10), from_10 = mean(x >= 10))
  fallback <- mean(is.na(digamma_engine(x, "fast")))
  rows[[name]] <- data.frame(vector = name, elements = length(x),
    boost_ns = med[["boost"]], cpu_ns = med[["fast_cpu"]],
    generic_ns = med[["fast_generic"]],
    cpu_ratio = med[["fast_cpu"]] / med[["boost"]],
    generic_ratio = med[["fast_generic"]] / med[["boost"]],
    fallback = fallback,
    as.list(unlist(lapply(grep("_alone$", names(ways), value = TRUE), function(w) {
      stats::setNames(c(med[[w]], med[[w]] / med[["boost"]]),
                      paste0(w, c("_ns", "_ratio")))
    }))),
    below_1 = share[["below_1"]],
    from_10 = share[["from_10"]])
}
native_engine(generic_kernels = FALSE)
print(do.call(rbind, rows), digits = 3, row.names = FALSE)
