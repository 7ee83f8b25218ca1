# Reads memcheck logs and fails on the errors that matter here.
#   Rscript tools/valgrind-log.R OWN_FRAME_REGEX LOG...
# Every error record fails (invalid read or write, invalid or mismatched
# free, uninitialised values, overlapping copies); a leak record fails when
# it is "definitely lost" and one frame of its allocation stack matches
# OWN_FRAME_REGEX. R itself keeps its heap to the end, so the rest of the
# leak summary is R's and is only counted.

args <- commandArgs(trailingOnly = TRUE)
own_frames <- args[1]
logs <- args[-1]

error_kinds <- c("Invalid read", "Invalid write", "Invalid free",
                 "Mismatched free", "uninitialised", "Source and destination overlap",
                 "Argument 'size' of function")

# A log's records: the blocks of lines between empty ones, prefix removed.
records <- function(file) {
  lines <- sub("^==[0-9]+== ?", "", readLines(file, warn = FALSE))
  block <- cumsum(lines == "")
  split(lines, block)[sapply(split(lines, block), function(b) any(nzchar(b)))] |>
    lapply(function(b) b[nzchar(b)])
}

failures <- 0L
lost_elsewhere <- 0L
processes <- 0L
for (log in logs) {
  processes <- processes + 1L
  for (r in records(log)) {
    head <- r[1]
    if (any(vapply(error_kinds, grepl, NA, x = head, fixed = TRUE))) {
      failures <- failures + 1L
      cat("--- memcheck error in", basename(log), ":\n")
      writeLines(paste(" ", r))
    } else if (grepl("are definitely lost in loss record", head, fixed = TRUE)) {
      if (any(grepl(own_frames, r[-1]))) {
        failures <- failures + 1L
        cat("--- leak from this package in", basename(log), ":\n")
        writeLines(paste(" ", r))
      } else {
        lost_elsewhere <- lost_elsewhere + 1L
      }
    }
  }
}
summaries <- unlist(lapply(logs, function(f) {
  grep("ERROR SUMMARY|definitely lost:", readLines(f, warn = FALSE), value = TRUE)
}))
cat(sprintf("memcheck: %d process log(s); %d failing record(s); %d definitely-lost record(s) outside this package\n",
            processes, failures, lost_elsewhere))
writeLines(paste(" ", sub("^==[0-9]+== ", "", summaries)))
if (processes == 0L || failures > 0L) quit(save = "no", status = 1)
