# search_k(seeds = 3) beside the peers' searches over the number of topics,
# on the same corpora and the same k.
#
# Usage (from the repository root, after installing the package):
#   Rscript bench/search_k/run.R [lib=LIB] [part=ours|gibbs|all]
#                                [corpus=brown|ap|both] [k=5,10,20]
#                                [threads=1,4] [out=results.csv]
#
#   lib      library holding borvik.tane (default: R's library path)
#   part     "ours": search_k(x, k, seeds = 3) on each thread count;
#            "gibbs": the fits of ldatuning's FindTopicsNumber() (see below);
#            "all": both (the default)
#   corpus   brown_dtm, topicmodels' AssociatedPress, or both
#   k        the grid of numbers of topics, the same for every tool
#   threads  thread counts of search_k() (the peers run on one thread)
#   out      CSV under bench/search_k/ the rows are appended to
#
# Each row: tool, corpus, k grid, threads, elapsed seconds, and the
# machine's load average when the run started.
#
# The peers. ldatuning's FindTopicsNumber() and stm's searchK() are the
# searches a user would run; on this machine neither installs (stm needs the
# lda package, and ldatuning needs the R version it was built for, neither
# of which the package registry serves now). What FindTopicsNumber() spends
# its time on is one topicmodels::LDA() fit per k with the method and
# control its documentation shows (method = "Gibbs", control = list(seed =
# 77), so topicmodels' 2000 iterations); part "gibbs" times exactly those
# fits, one after the other on one thread, and not the metrics, so its time
# is a lower bound of FindTopicsNumber()'s.

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit) == 0L) default else sub(paste0("^", name, "="), "", hit[1L])
}
lib <- option("lib", "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
part <- option("part", "all")
corpora <- switch(option("corpus", "both"), both = c("brown", "ap"),
                  brown = "brown", ap = "ap")
k <- as.integer(strsplit(option("k", "5,10,20"), ",")[[1L]])
threads <- as.integer(strsplit(option("threads", "1,4"), ",")[[1L]])
out <- file.path("bench", "search_k", option("out", "results.csv"))

suppressPackageStartupMessages(library(borvik.tane))

corpus_matrix <- function(name) {
  if (name == "brown") {
    return(borvik.tane::brown_dtm)
  }
  data("AssociatedPress", package = "topicmodels", envir = environment())
  ap <- AssociatedPress
  Matrix::sparseMatrix(i = ap$i, j = ap$j, x = ap$v, dims = c(ap$nrow, ap$ncol),
                       dimnames = list(paste0("ap", seq_len(ap$nrow)),
                                       ap$dimnames$Terms))
}

as_triplets <- function(x) {
  x <- x[Matrix::rowSums(x) > 0, ]
  t <- Matrix::summary(x)
  slam::simple_triplet_matrix(t$i, t$j, as.integer(t$x), nrow(x), ncol(x),
                              dimnames = dimnames(x))
}

record <- function(tool, corpus, threads, seconds, load) {
  row <- data.frame(tool = tool, corpus = corpus, k = paste(k, collapse = ","),
                    threads = threads, seconds = round(seconds, 2),
                    load = load, when = format(Sys.time(), "%Y-%m-%d %H:%M"))
  write.table(row, out, sep = ",", row.names = FALSE,
              col.names = !file.exists(out), append = file.exists(out))
  print(row, row.names = FALSE)
}

load_now <- function() as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1L]][1L])

for (corpus in corpora) {
  x <- corpus_matrix(corpus)
  if (part %in% c("ours", "all")) {
    for (t in threads) {
      load <- load_now()
      set.seed(1)
      seconds <- system.time(search_k(x, k = k, seeds = 3, threads = t))[["elapsed"]]
      record("borvik.tane search_k(seeds = 3)", corpus, t, seconds, load)
    }
  }
  if (part %in% c("gibbs", "all")) {
    dtm <- as_triplets(x)
    load <- load_now()
    seconds <- system.time(for (topics in k) {
      topicmodels::LDA(dtm, topics, method = "Gibbs", control = list(seed = 77))
    })[["elapsed"]]
    record("ldatuning's fits (topicmodels Gibbs, 2000 iterations)", corpus, 1L,
           seconds, load)
  }
}
