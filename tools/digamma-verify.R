# Is the engine's digamma Boost's, bit for bit? Compares the installed
# package's digamma (borvik.tane:::digamma_engine(), as a fit evaluates it)
# with Boost's digamma alone, on every class of argument of
# tests/testthat/helper-digamma.R (log-uniform 1e-4 to 1e7, near the root,
# near integers and half-integers, tiny, huge, LDA-like lambda and gamma
# values, random bit patterns, the edges of the fast path's ranges), with
# every build of the fast path the CPU runs (generic, AVX2, AVX-512: each
# block's fast results come from one of them in turn, its engine results
# from the generic or the CPU's own), and, element by element, on the
# special arguments (poles,
# overflow, non-finite, negative, random signed bit patterns): the same
# values, or the same error class and message. Reports each class's share
# answered without Boost; fails on any difference.
#
#   Rscript tools/digamma-verify.R            10^8 per class, 10^9 in all
#                                             (a few minutes on 4 cores)
#   Rscript tools/digamma-verify.R --short    10^5 per class (seconds), CI
#   options: --per-class N, --jobs J (parallel classes, default 4),
#            --seed S
root <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
  normalizePath(file.path(dirname(file), ".."))
})
args <- commandArgs(trailingOnly = TRUE)
flag <- function(name, default) {
  at <- match(paste0("--", name), args)
  if (is.na(at)) default else args[at + 1]
}
short <- "--short" %in% args
per_class <- as.numeric(flag("per-class", if (short) "1e5" else "1e8"))
jobs <- as.integer(flag("jobs", if (short) "1" else "4"))
seed <- as.integer(flag("seed", "1"))
block <- 1e6

suppressPackageStartupMessages(library(borvik.tane))
source(file.path(root, "tests/testthat/helper-digamma.R"))
digamma_engine <- borvik.tane:::digamma_engine
engine <- borvik.tane:::native_engine()
builds <- if (engine$avx2) c(FALSE, TRUE) else TRUE  # generic_kernels
fast_builds <- Filter(function(b) {
  !inherits(tryCatch(digamma_engine(1, b), error = identity), "error")
}, c("generic", "avx2", "avx512"))

same_bits <- function(a, b) {
  # identical() would take NaN payloads as equal; the bits decide.
  length(a) == length(b) &&
    identical(writeBin(a, raw(), size = 8L), writeBin(b, raw(), size = 8L))
}

# One class: blocks of `block` arguments, each through one build.
generators <- digamma_argument_generators()
verify_class <- function(name, index) {
  set.seed(seed * 1000L + index)
  done <- 0
  mismatches <- 0
  kept <- 0
  b <- 0L
  while (done < per_class) {
    n <- min(block, per_class - done)
    x <- generators[[name]](n)
    generic <- builds[b %% length(builds) + 1L]
    fast_build <- fast_builds[b %% length(fast_builds) + 1L]
    b <- b + 1L
    borvik.tane:::native_engine(generic_kernels = generic)
    boost <- digamma_engine(x, "boost")
    fast <- digamma_engine(x, fast_build)
    answered <- !is.na(fast)
    if (!same_bits(digamma_engine(x), boost)) {
      mismatches <- mismatches + sum(digamma_engine(x) != boost)
    }
    if (!same_bits(fast[answered], boost[answered])) {
      wrong <- which(answered)[fast[answered] != boost[answered]]
      mismatches <- mismatches + length(wrong)
      message(sprintf("%s (%s): x = %s: fast %s, Boost %s", name, fast_build,
                      sprintf("%a", x[wrong[1]]), sprintf("%a", fast[wrong[1]]),
                      sprintf("%a", boost[wrong[1]])))
    }
    kept <- kept + sum(answered)
    done <- done + length(x)
  }
  data.frame(class = name, arguments = done, mismatches = mismatches,
             answered_fast = kept / done)
}

started <- proc.time()[["elapsed"]]
names <- names(generators)
rows <- if (jobs > 1L) {
  parallel::mclapply(seq_along(names), function(i) verify_class(names[i], i),
                     mc.cores = jobs, mc.preschedule = FALSE)
} else {
  lapply(seq_along(names), function(i) verify_class(names[i], i))
}
failed_jobs <- vapply(rows, function(r) !is.data.frame(r), NA)
if (any(failed_jobs)) {
  print(rows[failed_jobs])
  cat("digamma-verify: FAILED (a class did not finish)\n")
  quit(status = 1)
}
table <- do.call(rbind, rows)

set.seed(seed)
special <- digamma_special_arguments(if (short) 2000 else 200000)
special_ok <- TRUE
for (generic in builds) {
  borvik.tane:::native_engine(generic_kernels = generic)
  special_ok <- special_ok &&
    identical(digamma_outcomes(special, "engine"), digamma_outcomes(special, "boost"))
}
invisible(borvik.tane:::native_engine(generic_kernels = FALSE))

print(table, row.names = FALSE, digits = 4)
cat(sprintf("special arguments (%d, element by element): %s\n", length(special),
            if (special_ok) "as Boost" else "DIFFERENT"))
cat(sprintf("builds compared: the engine's %s; the fast path's %s; %.0f s\n",
            paste(ifelse(builds, "generic", engine$kernels), collapse = ", "),
            paste(fast_builds, collapse = ", "), proc.time()[["elapsed"]] - started))
total <- sum(table$mismatches)
if (total > 0 || !special_ok) {
  cat(sprintf("digamma-verify: FAILED (%d mismatches in %.0f arguments)\n",
              total, sum(table$arguments)))
  quit(status = 1)
}
cat(sprintf("digamma-verify: passed (%.0f arguments, 0 mismatches)\n",
            sum(table$arguments)))
