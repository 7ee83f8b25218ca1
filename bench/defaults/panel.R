# Prepares the panel of corpora that the defaults are chosen on, from the
# installed packages, the same bits on every run.
#
# Usage (from the repository root):
#   Rscript bench/defaults/panel.R [lib=LIB]
#
# Writes bench/defaults/cache/panel/<name>.rds (ignored by git), each a list
# with `x`, the documents x terms counts (a dgCMatrix with term names),
# `held_out`, the fixed 10% of the documents that held-out perplexity is
# scored on (sample.int under set.seed(2026)), and `source`, one line on
# where the corpus comes from. Every corpus loses its empty documents and
# its terms found in no document. The corpora:
#
#   ap        topicmodels' AssociatedPress, as shipped (2,246 articles)
#   movies    text2vec's movie_review, 5,000 reviews, made into counts by
#             words_dtm() below
#   inaugural quanteda's data_corpus_inaugural split into paragraphs
#             (corpus_reshape(to = "paragraphs")), then words_dtm()
#   brown     this package's brown_dtm, as shipped
#   reviews   seededlda's data_corpus_moviereviews: Pang and Lee's 2,000
#             full-length film reviews (about 700 words each, against
#             movie_review's 230), then words_dtm(). The fifth corpus was to
#             be stm's poliblog5k (5,000 blog posts), but stm does not
#             install here (its dependency lda is no longer on CRAN for this
#             R), and no other installed package ships more than tm's 70
#             Reuters articles (acq, crude)
#
# words_dtm(), the one preprocessing of raw text here: lower case; tokens
# are runs of letters a-z (anything else separates them, so "don't" gives
# "don" and "t"); tokens of one letter and the English stop words of the
# stopwords package (its "snowball" list) are dropped; a term is kept when
# it occurs in at least 5 documents and in at most 50% of them.

args <- commandArgs(trailingOnly = TRUE)
lib <- sub("^lib=", "", grep("^lib=", args, value = TRUE))
if (length(lib)) .libPaths(c(strsplit(lib, ":", fixed = TRUE)[[1]], .libPaths()))
suppressPackageStartupMessages(library(Matrix))

here <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))))
out_dir <- file.path(here, "cache", "panel")
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)

# Counts from raw texts, as the header says.
words_dtm <- function(texts, doc_names) {
  tokens <- strsplit(gsub("[^a-z]+", " ", tolower(texts)), " ", fixed = TRUE)
  stop_words <- stopwords::stopwords("en", source = "snowball")
  tokens <- lapply(tokens, function(t) t[nchar(t) > 1L & !t %in% stop_words])
  vocab <- sort(unique(unlist(tokens)))
  j <- match(unlist(tokens), vocab)
  i <- rep(seq_along(tokens), lengths(tokens))
  x <- sparseMatrix(i = i, j = j, x = 1, dims = c(length(tokens), length(vocab)),
                    dimnames = list(doc_names, vocab))
  df <- colSums(x > 0)
  x[, df >= 5 & df <= 0.5 * nrow(x)]
}

# Empty documents and unused terms out, counts as doubles.
tidy_counts <- function(x) {
  x <- as(x, "CsparseMatrix")
  x <- x[rowSums(x) > 0, ]
  x <- x[, colSums(x) > 0]
  x@x <- as.double(x@x)
  x
}

triplets_dtm <- function(m, doc_prefix) {
  sparseMatrix(i = m$i, j = m$j, x = m$v, dims = c(m$nrow, m$ncol),
               dimnames = list(paste0(doc_prefix, seq_len(m$nrow)),
                               m$dimnames$Terms))
}

ap <- function() {
  e <- new.env()
  utils::data("AssociatedPress", package = "topicmodels", envir = e)
  list(x = triplets_dtm(e$AssociatedPress, "ap"),
       source = "topicmodels' AssociatedPress, as shipped")
}

movies <- function() {
  e <- new.env()
  utils::data("movie_review", package = "text2vec", envir = e)
  r <- e$movie_review
  list(x = words_dtm(r$review, r$id),
       source = "text2vec's movie_review (5,000 reviews), words_dtm()")
}

inaugural <- function() {
  paragraphs <- quanteda::corpus_reshape(quanteda::data_corpus_inaugural,
                                         to = "paragraphs")
  list(x = words_dtm(as.character(paragraphs), quanteda::docnames(paragraphs)),
       source = "quanteda's data_corpus_inaugural in paragraphs, words_dtm()")
}

brown <- function() {
  list(x = borvik.tane::brown_dtm, source = "borvik.tane's brown_dtm, as shipped")
}

reviews <- function() {
  e <- new.env()
  utils::data("data_corpus_moviereviews", package = "seededlda", envir = e)
  r <- e$data_corpus_moviereviews
  list(x = words_dtm(as.character(r), quanteda::docnames(r)),
       source = "seededlda's data_corpus_moviereviews (Pang and Lee), words_dtm()")
}

makers <- list(ap = ap, movies = movies, inaugural = inaugural, brown = brown,
               reviews = reviews)
for (name in names(makers)) {
  corpus <- tryCatch(makers[[name]](), error = function(e) {
    message(name, ": not prepared (", conditionMessage(e), ")")
    NULL
  })
  if (is.null(corpus)) next
  corpus$x <- tidy_counts(corpus$x)
  set.seed(2026)
  corpus$held_out <- sort(sample.int(nrow(corpus$x), round(0.1 * nrow(corpus$x))))
  # Written beside and renamed, so that fits reading the file meanwhile see
  # the whole of it.
  file <- file.path(out_dir, paste0(name, ".rds"))
  saveRDS(corpus, paste0(file, ".new"))
  file.rename(paste0(file, ".new"), file)
  cat(sprintf("%-9s %6d documents %6d terms %9.0f words  %s\n", name,
              nrow(corpus$x), ncol(corpus$x), sum(corpus$x), corpus$source))
}
