# Checks the evaluator against the definitions written out directly:
# NPMI of each topic's top 10 terms from document co-occurrence over the
# whole corpus (-1 for a pair never together), diversity of the top 25,
# duplicate pairs sharing 5 of their top 10, dead topics under 0.5% of
# the words. Stops at the first difference.
#   Rscript bench/defaults/check_evaluate.R
.libPaths(c(strsplit(Sys.getenv("PANEL_LIBS"),
                     ":", fixed = TRUE)[[1]], .libPaths()))
suppressPackageStartupMessages(library(Matrix))
here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
source(file.path(here, "evaluate.R"))

npmi_direct <- function(top, x) {
  present <- x > 0
  n <- nrow(x)
  pairs <- utils::combn(top, 2)
  mean(apply(pairs, 2, function(p) {
    both <- sum(present[, p[1]] & present[, p[2]]) / n
    if (both == 0) return(-1)
    log(both / (sum(present[, p[1]]) / n * sum(present[, p[2]]) / n)) / -log(both)
  }))
}

set.seed(7)
x <- borvik.tane::brown_dtm[sample.int(nrow(borvik.tane::brown_dtm), 300), ]
x <- x[, colSums(x) > 0]
k <- 6
# Weights that favour frequent terms, so that the top terms' pairs are
# found together in some documents and not in others.
topic_word <- matrix(stats::rgamma(k * ncol(x), 0.05), k) *
  rep(colSums(x)^2, each = k)
# Topic 2 repeats topic 1's top terms, so one duplicate pair at least; the
# last topic gets almost no words, so one dead topic.
topic_word[2, ] <- topic_word[1, ] * stats::runif(ncol(x), 0.99, 1.01)
topic_word <- topic_word / rowSums(topic_word)
doc_topic <- matrix(stats::runif(nrow(x) * k), nrow(x))
doc_topic[, k] <- 1e-4
doc_topic <- doc_topic / rowSums(doc_topic)

got <- score_topics(topic_word, doc_topic, x)
tops <- apply(topic_word, 1, function(p) order(p, decreasing = TRUE))
want_npmi <- mean(apply(tops[1:10, ], 2, npmi_direct, x = x))
want_diversity <- length(unique(as.vector(tops[1:25, ]))) / (25 * k)
shared <- outer(1:k, 1:k, Vectorize(function(a, b) length(intersect(tops[1:10, a], tops[1:10, b]))))
want_duplicates <- sum(shared[upper.tri(shared)] >= 5)
words <- colSums(doc_topic * rowSums(x))
want_dead <- sum(words / sum(words) < 0.005)

stopifnot(all.equal(got$npmi, want_npmi, tolerance = 1e-12),
          all.equal(got$diversity, want_diversity),
          got$duplicates == want_duplicates, want_duplicates >= 1,
          got$dead == want_dead, want_dead == 1)
cat(sprintf("evaluator checked: NPMI %.4f, diversity %.3f, %d duplicate pair(s), %d dead\n",
            got$npmi, got$diversity, got$duplicates, got$dead))
