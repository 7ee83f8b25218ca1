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
# Shares measured / estimated a little below 1, and never above it, mean
# that the estimate follows the engine; run this after a change of the
# engine's buffers.

cases <- read.table(header = TRUE, text = "
  D      W      len    K     threads  batch
  500    20000  100    100   1        128
  500    20000  100    100   8        128
  2000   50000  200    400   1        256
  2000   50000  200    400   15       256
  300    200000 50     50    4        64
  200    10000  500    1000  8        128
  40     30000  20000  300   1        16
  40     30000  20000  300   15       16
")
if (identical(commandArgs(TRUE), "--quick")) cases <- cases[1:3, ]

child_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  "ns <- asNamespace('borvik.tane')",
  "a <- as.list(as.integer(commandArgs(TRUE)[1:6]))",
  "names(a) <- c('D', 'W', 'len', 'K', 'threads', 'batch')",
  "set.seed(1)",
  "# Each document holds len distinct terms; the first documents use every",
  "# term once where there are enough entries, the rest stay unused.",
  "n <- min(a$len, a$W)",
  "j <- as.integer(unlist(lapply(seq_len(a$D), function(d) sample(a$W, n))))",
  "j[seq_len(min(a$W, length(j)))] <- seq_len(min(a$W, length(j)))",
  "x <- Matrix::sparseMatrix(i = rep(seq_len(a$D), each = n), j = j,",
  "                          x = rpois(length(j), 2) + 1, dims = c(a$D, a$W))",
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
  "estimate <- ns$fit_memory_bytes(ns$routine_triplets(counts), nrow(counts),",
  "                                ncol(counts), a$K, a$batch, a$threads)",
  "saveRDS(list(estimate = estimate,",
  "             resident = after[['hwm']] - at_check[['rss']],",
  "             address = after[['peak']] - at_check[['size']]),",
  "        commandArgs(TRUE)[7])"
)

child <- function(case) {
  script <- tempfile(fileext = ".R")
  out <- tempfile(fileext = ".rds")
  on.exit(unlink(c(script, out)))
  writeLines(child_lines, script)
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c("--vanilla", shQuote(script), unlist(case), shQuote(out)),
                    stdout = FALSE)
  if (status != 0 || !file.exists(out)) {
    stop("the child failed for ", paste(names(case), case, collapse = ", "))
  }
  readRDS(out)
}

mb <- function(x) round(x / 1e6, 1)
rows <- lapply(seq_len(nrow(cases)), function(i) {
  seen <- child(cases[i, ])
  total <- seen$estimate[["total"]]
  cbind(cases[i, ], estimate_mb = mb(total), r_heap_mb = mb(seen$estimate[["r_heap"]]),
        resident_mb = mb(seen$resident), address_mb = mb(seen$address),
        resident_share = round(seen$resident / total, 2),
        address_share = round(seen$address / total, 2))
})
print(do.call(rbind, rows), row.names = FALSE)
