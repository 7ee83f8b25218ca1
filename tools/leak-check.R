# Does repeated failure leak? Measures the resident memory (VmRSS) of this R
# process before and after N failing calls of each kind, after a warm-up,
# and fails when any kind grows it by the limit or more (a kind that does is
# measured over a second block of calls, see resident_growth()).
#
#   Rscript tools/leak-check.R [--calls 1000] [--limit-kb 2048]
#
# The kinds are those of the test suite (tests/testthat/helper-robustness.R:
# a conversion error, an index error, a digamma error, an R error raised
# inside the routine) and two more that only a standalone process should
# run: an out-of-memory request, and a real SIGINT that this process sends
# itself just before each call, so that the interrupt is met inside the fit.
# The C allocator now and then grows by a step of its own (about 1.4 MB
# here) that a leak would repeat, hence the second block. The suite's leak
# test (test-routine-errors.R) runs the first four kinds, and is skipped under
# the sanitizers and valgrind, where resident memory means nothing.
root <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
  normalizePath(file.path(dirname(file), ".."))
})
flag <- function(name, default) {
  args <- commandArgs(trailingOnly = TRUE)
  at <- match(paste0("--", name), args)
  if (is.na(at)) default else args[at + 1]
}
calls <- as.integer(flag("calls", "1000"))
limit_kb <- as.numeric(flag("limit-kb", "2048"))

suppressPackageStartupMessages(library(borvik.tane))
source(file.path(root, "tests/testthat/helper-routine.R"))
source(file.path(root, "tests/testthat/helper-robustness.R"))

cp <- corpus_triplets()
kinds <- failing_calls(cp)

# 12,000 documents of 2 words with 2^31 - 1 topics: Gamma alone would be
# 206 TB, beyond any address space (2^47 bytes), so the request fails at
# allocation on any machine, after the corpus has been read and copied.
many <- corpus_triplets(D = 12000L, W = 2000L, words = 2L)
kinds$out_of_memory <- function() {
  lda_call(many$doc_ids, many$term_ids, many$counts, num_topics = .Machine$integer.max)
}
kinds$interrupt <- function() {
  tools::pskill(Sys.getpid(), tools::SIGINT)
  lda_call(cp$doc_ids, cp$term_ids, cp$counts, num_topics = 5L, num_passes = 5L)
}

cat(sprintf("resident memory over %d failing calls of each kind (limit %.0f KB)\n",
            calls, limit_kb))
growth <- resident_growth(kinds, calls = calls, limit_kb = limit_kb)
print(growth[, c("kind", "failed", "before_kb", "after_kb", "growth_kb", "blocks", "seconds")],
      row.names = FALSE)
if (any(growth$failed != calls) || any(growth$growth_kb >= limit_kb)) {
  cat("leak-check: FAILED\n")
  quit(save = "no", status = 1)
}
cat("leak-check: passed\n")
