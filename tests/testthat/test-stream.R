# Streams: a list of chunks, .rds paths or a function, read again in every
# pass, one chunk at a time, with the vocabulary given or grown.

stream_chunks <- function() {
  list(update_docs(1:25, 1:400), update_docs(26:45, 100:600),
       update_docs(46:70, 1:600))
}

test_that("a list, .rds paths and a function give the same fit", {
  chunks <- stream_chunks()
  dir <- fresh_folder()
  paths <- file.path(dir, sprintf("chunk%d.rds", seq_along(chunks)))
  for (i in seq_along(chunks)) saveRDS(chunks[[i]], paths[i])
  reads <- integer()
  reader <- function(i) {
    reads <<- c(reads, i)
    if (i <= length(chunks)) chunks[[i]]
  }
  fits <- list(
    list = seeded(41, function() lda_online(chunks, k = 3, passes = 3,
                                            batch_size = 8, threads = 1)),
    paths = seeded(41, function() lda_online(paths, k = 3, passes = 3,
                                             batch_size = 8, threads = 2)),
    # A function's chunks are read in order in the first pass, whose end
    # tells their number; the list is laid out in that order too.
    "function" = seeded(41, function() lda_online(reader, k = 3, passes = 3,
                                                  batch_size = 8, threads = 3))
  )
  expect_identical(fits$paths$lambda, fits$list$lambda)
  expect_identical(fits$paths$updates, 3L * (4L + 3L + 4L))
  expect_identical(colnames(fits$list$lambda),
                   unique(unlist(lapply(chunks, colnames))))
  expect_identical(fits$list$history$documents, 70)
  expect_identical(fits$list$history$total_docs, 70)
  expect_null(fits$list$gamma)
  expect_null(fits$list$doc_topic)
  # Every pass reads every chunk once: the first in order up to the NULL
  # past the end, the later ones in a shuffled order, each followed by a
  # call for the chunk past the end, which must still be NULL.
  expect_identical(reads[1:4], 1:4)
  expect_setequal(reads[5:7], 1:3)
  expect_identical(reads[8], 4L)
  expect_setequal(reads[9:11], 1:3)
  expect_identical(reads[12], 4L)
  expect_length(reads, 12L)
  expect_identical(dim(fits[["function"]]$lambda), dim(fits$list$lambda))
})

test_that("the chunks of a pass are visited in an order drawn by sample.int()", {
  # The vocabulary grows in the order the chunks are visited.
  chunks <- stream_chunks()
  set.seed(42)
  expected <- sample.int(3)
  dir <- fresh_folder()
  paths <- file.path(dir, sprintf("c%d.rds", 1:3))
  for (i in 1:3) saveRDS(chunks[[i]], paths[i])
  set.seed(42)
  fit <- lda_online(paths, k = 3, passes = 1, batch_size = 8, threads = 1)
  terms_in_order <- unique(unlist(lapply(chunks[expected], colnames)))
  expect_identical(colnames(fit$lambda), terms_in_order)
})

test_that("a stream keeps its documents' topic vectors only when asked", {
  chunks <- stream_chunks()
  kept <- seeded(43, function() lda_online(chunks, k = 3, passes = 2,
                                           keep_doc_topic = TRUE, threads = 1))
  unkept <- seeded(43, function() lda_online(chunks, k = 3, passes = 2,
                                             threads = 1))
  expect_identical(kept$lambda, unkept$lambda)
  expect_identical(rownames(kept$gamma), unlist(lapply(chunks, rownames)))
  expect_identical(kept$doc_length, unlist(lapply(chunks, Matrix::rowSums)))
  expect_equal(rowSums(kept$doc_topic), rep(1, 70), ignore_attr = TRUE)
  # print() and terms() work without the topic vectors.
  expect_output(print(unkept), "70 documents")
  expect_identical(dim(terms(unkept, 4)), c(4L, 3L))
})

test_that("a stream holds nothing per document unless its topic vectors are kept", {
  # A checkpoint carries all the run holds between chunks. Stopped when the
  # third chunk is read, it has each finished chunk's topic vectors and
  # document lengths when they are kept, and neither otherwise: a stream of
  # any length then holds only the model and one chunk.
  chunks <- stream_chunks()
  dir <- fresh_folder()
  for (keep in c(FALSE, TRUE)) {
    path <- file.path(dir, sprintf("keep-%s.rds", keep))
    reader <- function(i) {
      if (i == 3L) stop("the third chunk is missing")
      chunks[[i]]
    }
    expect_error(
      seeded(44, function() {
        lda_online(reader, k = 3, passes = 1, batch_size = 8, threads = 1,
                   keep_doc_topic = keep, checkpoint = path,
                   checkpoint_every = 1)
      }),
      "the third chunk is missing", class = "borvik_tane_input_error"
    )
    resume <- readRDS(path)$resume
    held <- list(gammas = names(resume$gammas), lengths = names(resume$lengths))
    expected <- if (keep) c("1", "2") else NULL
    expect_identical(held, list(gammas = expected, lengths = expected),
                     info = paste("keep_doc_topic =", keep))
  }
})

test_that("a given vocabulary is the model's, and other terms are dropped", {
  chunks <- stream_chunks()
  vocabulary <- rev(colnames(chunks[[3]])[1:300])
  said <- messages_of(
    fit <- seeded(44, function() lda_online(chunks, k = 3, passes = 1,
                                            vocabulary = vocabulary,
                                            threads = 1)))
  expect_length(said, 3L)  # every chunk has terms outside the vocabulary
  expect_match(said, "^x\\[\\[[123]\\]\\]: [0-9,]+ words of [0-9,]+ terms the model does not know were dropped")
  expect_identical(colnames(fit$lambda), vocabulary)
  expected_frequency <- Reduce(`+`, lapply(chunks, function(x) {
    f <- stats::setNames(numeric(length(vocabulary)), vocabulary)
    common <- intersect(vocabulary, colnames(x))
    f[common] <- Matrix::colSums(x)[common]
    f
  }))
  expect_identical(fit$term_frequency, expected_frequency)
  expect_error(lda_online(chunks, k = 3, vocabulary = c("a", "a")),
               "`vocabulary` has repeated term names", class = "borvik_tane_input_error")
})

test_that("a stream of one chunk is the fit of that chunk", {
  A <- update_docs(1:50)
  fit <- seeded(45, function() lda_online(A, k = 3, passes = 3, batch_size = 9,
                                          threads = 2))
  streamed <- seeded(45, function() lda_online(list(A), k = 3, passes = 3,
                                               batch_size = 9, threads = 1,
                                               keep_doc_topic = TRUE))
  expect_identical(streamed$lambda, fit$lambda)
  expect_identical(streamed$gamma, fit$gamma)
  expect_identical(streamed$updates, fit$updates)
  expect_identical(streamed$history, fit$history)
})
