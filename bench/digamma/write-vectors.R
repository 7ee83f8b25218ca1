# The vectors of bench/digamma/base-new (bench-vectors.R) as little-endian
# doubles, one file each, named lambda, gamma and lu-<from>-<to>.
# Usage: Rscript bench/digamma/write-vectors.R OUT_DIR
out <- commandArgs(trailingOnly = TRUE)[1]
dir.create(out, showWarnings = FALSE, recursive = TRUE)
library(borvik.tane)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(here, "bench-vectors.R"))
vectors <- digamma_bench_vectors()
files <- c("lambda", "gamma", "lu-1e-4-1", "lu-1-2", "lu-2-10", "lu-10-1e7")
for (i in seq_along(vectors)) {
  writeBin(vectors[[i]], file.path(out, paste0(files[i], ".f64")), endian = "little")
}
