# The memory a fit really takes against what lda_online()'s check estimates
# (R/fit_memory.R). Each case runs in a fresh child R process, which calls
# lda_online() with the check on; when the check has read the memory
# available, the child notes its resident size (VmRSS) and address space
# (VmSize) and resets its peak resident size (/proc/self/clear_refs). The
# growth of the peak resident size (VmHWM) and of the peak address space
# (VmPeak) from there to the end of the call is what the fit took beyond
# what the check saw in use; the estimate (total, and r_heap, R's part) is
# what the check expected.
#
#   Rscript tools/fit-memory.R            the cases below
#   Rscript tools/fit-memory.R --quick    the first three
#
# Uses the installed package (R_LIBS chooses the library). Linux only.
# Shares measured / estimated near 1 mean that the estimate follows the
# engine; of_checked, the larger of the two measures over what the check
# asks for (the estimate times fit_memory_margin), must stay below 1, and
# the margin is set from the largest share seen (R/fit_memory.R). Run this
# after a change of the engine's buffers, and record the table in
# tools/README.md.

cases <- read.table(header = TRUE, text = "
  corpus     D      W      len    K     threads  batch
  synthetic  500    20000  100    100   1        128
  synthetic  500    20000  100    100   8        128
  synthetic  2000   50000  200    400   1        256
  synthetic  2000   50000  200    400   15       256
  synthetic  300    200000 50     50    4        64
  synthetic  200    10000  500    1000  8        128
  synthetic  40     30000  20000  300   1        16
  synthetic  40     30000  20000  300   15       16
  brown      0      0      0      1000  15       128
  brown      0      0      0      2000  1        4019
  brown      0      0      0      4600  1        128
  brown      0      0      0      4600  15       128
  brown      0      0      0      4600  15       4019
")
if (identical(commandArgs(TRUE), "--quick")) cases <- cases[1:3, ]

child_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  "ns <- asNamespace('borvik.tane')",
  "corpus <- commandArgs(TRUE)[1]",
  "a <- as.list(as.integer(commandArgs(TRUE)[2:7]))",
  "names(a) <- c('D', 'W', 'len', 'K', 'threads', 'batch')",
  "set.seed(1)",
  "# Synthetic: each document holds len distinct terms; the first documents",
  "# use every term once where there are enough entries, the rest stay unused.",
  "x <- if (corpus == 'brown') borvik.tane::brown_dtm else {",
  "  n <- min(a$len, a$W)",
  "  j <- as.integer(unlist(lapply(seq_len(a$D), function(d) sample(a$W, n))))",
  "  j[seq_len(min(a$W, length(j)))] <- seq_len(min(a$W, length(j)))",
  "  Matrix::sparseMatrix(i = rep(seq_len(a$D), each = n), j = j,",
  "                       x = rpois(length(j), 2) + 1, dims = c(a$D, a$W))",
  "}",
  "status <- function() {",
  "  s <- readLines('/proc/self/status')",
  "  kb <- function(key) 1024 * as.numeric(sub('^[^0-9]*([0-9]+).*$', '\\\\1', s[startsWith(s, paste0(key, ':'))]))",
  "  c(rss = kb('VmRSS'), hwm = kb('VmHWM'), size = kb('VmSize'), peak = kb('VmPeak'))",
  "}",
  "at_check <- NULL",
  "trace('memory_available_bytes', where = ns, print = FALSE, exit = quote({",
  "  writeLines('5', '/proc/self/clear_refs')",
  "  at_check <<- status()",
  "}))",
  "fit <- lda_online(x, k = a$K, passes = 1, batch_size = a$batch, max_iter = 2,",
  "                  threads = a$threads)",
  "after <- status()",
  "counts <- ns$count_matrix(x)",
  "estimate <- ns$fit_memory_bytes(ns$fit_rows(counts), nrow(counts),",
  "                                ncol(counts), a$K, a$batch, a$threads)",
  "saveRDS(list(estimate = estimate, peak_resident = after[['hwm']],",
  "             resident = after[['hwm']] - at_check[['rss']],",
  "             address = after[['peak']] - at_check[['size']],",
  "             before = at_check[['rss']]),",
  "        commandArgs(TRUE)[8])"
)

child <- function(case) {
  script <- tempfile(fileext = ".R")
  out <- tempfile(fileext = ".rds")
  on.exit(unlink(c(script, out)))
  writeLines(child_lines, script)
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c("--vanilla", shQuote(script), as.character(unlist(case)), shQuote(out)),
                    stdout = FALSE, stderr = FALSE)
  if (status != 0 || !file.exists(out)) {
    stop("the child failed for ", paste(names(case), case, collapse = ", "))
  }
  readRDS(out)
}

options(width = 200)
mb <- function(x) round(x / 1e6, 1)
ns <- asNamespace("borvik.tane")
rows <- lapply(seq_len(nrow(cases)), function(i) {
  seen <- child(cases[i, ])
  total <- seen$estimate[["total"]]
  checked <- ns$fit_memory_margin * total
  cbind(cases[i, ], estimate_mb = mb(total), r_heap_mb = mb(seen$estimate[["r_heap"]]),
        resident_mb = mb(seen$resident), address_mb = mb(seen$address),
        resident_share = round(seen$resident / total, 2),
        address_share = round(seen$address / total, 2),
        of_checked = round(max(seen$resident, seen$address) / checked, 2))
})
print(do.call(rbind, rows), row.names = FALSE)
