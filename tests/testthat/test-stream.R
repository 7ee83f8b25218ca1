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

# Refusals of streams: bad chunks, files, functions and data, named with
# their chunk.

test_that("bad chunks, files, functions and data are refused, naming them", {
  good <- update_docs(1:10, 1:200)
  unnamed <- unname(as.matrix(good))
  dir <- fresh_folder()
  path <- file.path(dir, "one.rds")
  saveRDS(good, path)
  garbage <- file.path(dir, "garbage.rds")
  writeLines("not an rds file", garbage)
  fit <- seeded(31, function() lda_online(good, k = 2, schedule = "online", passes = 1,
                                          threads = 1))
  before <- unserialize(serialize(fit, NULL))
  foreign <- update_docs(11:20, 201:300)
  cases <- list(
    list(x = list(good, "a"), pattern = "`newdata\\[\\[2\\]\\]` must be a document-term matrix"),
    list(x = list(good, NULL), pattern = "`newdata\\[\\[2\\]\\]` is NULL"),
    list(x = list(good, list(good)), pattern = "`newdata\\[\\[2\\]\\]` is a list, not a chunk"),
    list(x = list(unnamed), pattern = "`newdata\\[\\[1\\]\\]` has no term \\(column\\) names"),
    list(x = list(good, good[0, ]), pattern = "`newdata\\[\\[2\\]\\]` is an empty corpus"),
    list(x = c(path, file.path(dir, "missing.rds")),
         pattern = "`newdata\\[2\\]`: the file \".*missing.rds\" does not exist"),
    list(x = c(garbage), pattern = "`newdata\\[1\\]`: the file .* cannot be read as .rds"),
    list(x = function(i) if (i == 2) stop("disk on fire") else if (i < 4) good,
         pattern = "`newdata` failed for chunk 2: disk on fire"),
    list(x = function(i) NULL, pattern = "`newdata` gave no chunk"),
    list(x = character(), pattern = "`newdata`, a stream of .rds files, must be"),
    list(x = list(), pattern = "`newdata` is an empty stream"),
    list(x = foreign, pattern = "`newdata` has no term the model knows"),
    list(x = list(good, foreign), pattern = "`newdata\\[\\[2\\]\\]` has no term the model knows")
  )
  for (case in cases) {
    expect_error(suppressMessages(lda_update(fit, case$x, threads = 1)),
                 case$pattern, class = "borvik_tane_input_error",
                 info = case$pattern)
  }
  expect_identical(fit, before)
})

# Streams and checkpoints that do not hold together: a stream that changes
# between passes, a checkpoint that was edited or is resumed with another
# stream. Each is refused with the package's classed error, before the fit
# draws anything where that is possible; none returns part of the updates
# as a success.

# A function stream that gives `chunks` in its first pass and then, from
# the second pass on, `later` (a list of chunks, NULL past its end).
changing_reader <- function(chunks, later) {
  calls <- 0L
  function(i) {
    calls <<- calls + 1L
    # The first pass reads the chunks and the NULL after them.
    source <- if (calls <= length(chunks) + 1L) chunks else later
    if (i <= length(source)) source[[i]]
  }
}

# A checkpoint of a two-pass fit of fault_chunks() stopped by an error at
# read `fail_at` (the first pass reads 1-4, the second 5-8), written to a
# fresh file; its path.
stopped_checkpoint <- function(fail_at = 6) {
  chunks <- fault_chunks()
  reads <- 0
  reader <- function(i) {
    reads <<- reads + 1
    if (reads == fail_at) stop("the disk went away")
    if (i <= length(chunks)) chunks[[i]]
  }
  path <- file.path(fresh_folder(), "ck.rds")
  set.seed(61)
  try(lda_online(reader, k = 3, passes = 2, batch_size = 4, threads = 1,
                 checkpoint = path, checkpoint_every = 1), silent = TRUE)
  path
}

edited_checkpoint <- function(edit) {
  checkpoint <- readRDS(stopped_checkpoint())
  edit(checkpoint)
}

test_that("a stream or checkpoint that does not hold together is refused, never fitted in part", {
  chunks <- fault_chunks()
  others <- list(update_docs(101:125, 1:400), update_docs(126:145, 100:600),
                 update_docs(146:170, 1:600))
  cases <- list(
    list(name = "a function stream ends early in a later pass",
         fit = function() lda_online(changing_reader(chunks, chunks[1:2]),
                                     k = 3, passes = 2, batch_size = 8,
                                     threads = 1),
         error = "pass 2.*`x\\(3\\)` returned NULL.*3 chunks in pass 1",
         class = "borvik_tane_input_error"),
    list(name = "a function stream grows in a later pass",
         fit = function() lda_online(changing_reader(chunks, c(chunks, chunks[1])),
                                     k = 3, passes = 2, batch_size = 8,
                                     threads = 1),
         error = "pass 2.*`x\\(4\\)` gave a chunk.*3 chunks in pass 1",
         class = "borvik_tane_input_error"),
    list(name = "a chunk of a function stream changes its documents",
         fit = function() lda_online(changing_reader(chunks, list(chunks[[1]], chunks[[3]], chunks[[3]])),
                                     k = 3, passes = 2, batch_size = 8,
                                     threads = 1),
         error = "`x\\(2\\)` has 25 documents in pass 2, but had 20 in pass 1",
         class = "borvik_tane_input_error"),
    list(name = "an edited checkpoint's pass",
         fit = function() {
           lda_update(edited_checkpoint(function(ck) {
             ck$resume$at$pass <- 9L
             ck
           }), chunks, threads = 1)
         },
         error = "checkpoint.*pass 9.*2 passes",
         class = "borvik_tane_checkpoint_error"),
    list(name = "an edited checkpoint's position in its pass",
         fit = function() {
           lda_update(edited_checkpoint(function(ck) {
             ck$resume$at$position <- ck$resume$at$position + 1L
             ck
           }), chunks, threads = 1)
         },
         error = "checkpoint does not hold together",
         class = "borvik_tane_checkpoint_error"),
    list(name = "an edited checkpoint's update count",
         fit = function() {
           lda_update(edited_checkpoint(function(ck) {
             # history edited with it, so that the fit itself still adds up
             last <- nrow(ck$history)
             ck$updates <- ck$updates - 2L
             ck$history$updates[last] <- ck$history$updates[last] - 2L
             ck
           }), chunks, threads = 1)
         },
         error = "checkpoint.*updates",
         class = "borvik_tane_checkpoint_error"),
    list(name = "a checkpoint resumed with another stream of as many chunks",
         fit = function() lda_update(readRDS(stopped_checkpoint()), others,
                                     threads = 1),
         error = "`newdata\\[\\[[123]\\]\\]` has [0-9]+ documents and [0-9,]+ words.*checkpoint's stream had [0-9]+ documents and [0-9,]+ words",
         class = "borvik_tane_checkpoint_error"),
    list(name = "a checkpoint resumed with its chunks' documents in another order",
         fit = function() {
           reversed <- lapply(chunks, function(x) x[rev(seq_len(nrow(x))), ])
           lda_update(readRDS(stopped_checkpoint()), reversed, threads = 1)
         },
         error = "as many documents and words as chunk [123] of the checkpoint's stream, but documents of other lengths",
         class = "borvik_tane_checkpoint_error"),
    list(name = "a checkpoint resumed with a stream of other length",
         fit = function() lda_update(readRDS(stopped_checkpoint()), chunks[1:2],
                                     threads = 1),
         error = "`newdata` is a stream of 2 chunks.*checkpoint's stream had 3",
         class = "borvik_tane_checkpoint_error"),
    list(name = "a checkpoint of a stream resumed with one matrix",
         fit = function() lda_update(readRDS(stopped_checkpoint()), chunks[[1]],
                                     threads = 1),
         error = "`newdata` is one matrix.*checkpoint's stream had 3",
         class = "borvik_tane_checkpoint_error")
  )
  # Edits of the record of where it stopped, each of which it reads.
  record_edits <- list(
    "a record that is no list" = function(ck) { ck$resume <- "pass 2"; ck },
    "a shuffle seed below 0" = function(ck) { ck$resume$at$seed <- -5; ck },
    "no shuffle seed" = function(ck) { ck$resume$at$seed <- NULL; ck },
    "keep_doc_topic NA" = function(ck) { ck$resume$opts$keep_doc_topic <- NA; ck },
    "a negative count of documents" = function(ck) { ck$resume$docs <- -10; ck }
  )
  cases <- c(cases, Map(function(name, edit) {
    list(name = paste("an edited checkpoint with", name),
         fit = function() lda_update(edited_checkpoint(edit), chunks, threads = 1),
         error = "checkpoint does not hold together: its record of where it stopped is incomplete",
         class = "borvik_tane_checkpoint_error")
  }, names(record_edits), record_edits))
  # A checkpoint goes on with the settings of the call that wrote it: one
  # given otherwise would be left out in silence.
  cases <- c(cases, Map(function(name, args) {
    list(name = paste("a checkpoint resumed with another", name),
         fit = function() do.call(lda_update, c(list(readRDS(stopped_checkpoint()), chunks, threads = 1), args)),
         error = sprintf("`%s` = .* was given, but a checkpoint goes on with the settings of the call that wrote it", name),
         class = "borvik_tane_input_error")
  }, c("passes", "batch_size", "kappa", "keep_doc_topic"),
  list(list(passes = 5), list(batch_size = 2), list(kappa = 0.9), list(keep_doc_topic = TRUE))))
  for (case in cases) {
    expect_error(case$fit(), case$error, class = case$class, info = case$name)
  }
  # The settings it was written with may be given again.
  resumed <- lda_update(readRDS(stopped_checkpoint()), chunks, passes = 2,
                        batch_size = 4, threads = 1)
  expect_identical(resumed$history$passes, 2L)
})

test_that("generated document names are unique across the chunks of a stream", {
  unnamed <- lapply(fault_chunks(), function(x) {
    rownames(x) <- NULL
    x
  })
  as_list <- lapply(unnamed, function(x) as.matrix(x))
  for (chunks in list(unnamed, as_list)) {
    fit <- seeded(65, function() lda_online(chunks, k = 3, passes = 2,
                                            threads = 1, keep_doc_topic = TRUE))
    expect_identical(nrow(fit$gamma), 70L)
    expect_false(anyDuplicated(rownames(fit$gamma)) > 0L)
    expect_identical(names(fit$doc_length), rownames(fit$gamma))
    expect_identical(rownames(fit$gamma)[c(1, 25, 26, 70)],
                     c("chunk1.doc1", "chunk1.doc25", "chunk2.doc1", "chunk3.doc25"))
  }
})

# A stream whose memory is checked once, at its first chunk: a later chunk
# that brings 200,000 new terms at k = 1,000 (two topics x terms matrices
# of 1.6 GB) does not fit under an address-space limit 1 GB above the
# child's size. The two chunks fitted before it are not lost: the error
# carries them as a checkpoint, which is also written to the file, and which
# resumes on the chunk without the new terms (as many documents and words).
stream_memory_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  "base <- brown_dtm[1:60, 1:300]",
  "wide <- Matrix::sparseMatrix(i = integer(), j = integer(), x = numeric(),",
  "  dims = c(20L, 200000L), dimnames = list(NULL, paste0('new', 1:200000)))",
  "chunks <- list(base[1:20, ], base[21:40, ], cbind(base[41:60, ], wide))",
  "reader <- function(i) if (i <= 3L) chunks[[i]]",
  "path <- file.path(child_dir, 'ck.rds')",
  "set.seed(71)",
  "console <- utils::capture.output(type = 'message', seen <- tryCatch(",
  "  lda_online(reader, k = 1000, passes = 1, batch_size = 10, max_iter = 5,",
  "             threads = 1, checkpoint = path, checkpoint_every = 100),",
  "  error = function(e) e))",
  "save_result(list(class = class(seen), message = conditionMessage(seen),",
  "                 fit = seen$fit, file = if (file.exists(path)) readRDS(path)),",
  "            'result.rds')"
)

# What a child running `lines` saved, under an address-space limit of
# `headroom` bytes above this process's size (a child starts smaller, so it
# has at least that much to fail in).
child_under_address_limit <- function(lines, headroom) {
  own_size <- 1024 * process_status_kb("VmSize")
  limit_kb <- as.integer((own_size + headroom) / 1024)
  child_result(start_child(lines, sprintf("ulimit -v %d;", limit_kb)))
}

test_that("a later chunk of a stream that does not fit keeps the work of the chunks before it", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_on_cran()
  skip_if(instrumented())
  seen <- child_under_address_limit(stream_memory_lines, 1e9)
  expect_identical(seen$class[1:2], c("borvik_tane_memory_error", "borvik_tane_error"),
                   info = paste(seen$message, paste(seen$stderr, collapse = "\n")))
  expect_match(seen$message, "`x\\(3\\)` could not be fitted.*after 2 chunks and 4 updates.*ck\\.rds")
  for (kept in list(seen$fit, seen$file)) {
    expect_s3_class(kept, "lda_online")
    expect_identical(kept$updates, 4L)
    expect_identical(ncol(kept$lambda), 300L)
    expect_true(kept$resume$interrupted)
  }
  base <- brown_dtm[1:60, 1:300]
  chunks <- list(base[1:20, ], base[21:40, ], base[41:60, ])
  resumed <- lda_update(seen$fit, function(i) if (i <= 3L) chunks[[i]], threads = 1)
  expect_identical(resumed$updates, 6L)
  expect_identical(resumed$history$documents, 60)
})

# A four-chunk stream under an address-space limit, at two sizes of `k`
# set against the child's headroom by the package's own estimate of one
# chunk's fit (the model stays native between chunks: R holds no copy of
# it). Where the estimate is above the headroom the stream is refused at
# its first chunk, before anything is fitted (checked chunk by chunk, the
# first chunk would be fitted and the second refused, its work lost); where
# all fits, every chunk is fitted.
stream_check_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  "base <- brown_dtm[1:40, 1:300]",
  "chunks <- lapply(0:3, function(c) base[c * 10 + 1:10, ])",
  "reads <- 0L",
  "reader <- function(i) { reads <<- reads + 1L; if (i <= 4L) chunks[[i]] }",
  "rows <- borvik.tane:::fit_rows(chunks[[1]])",
  "needs <- function(k) borvik.tane:::fit_memory_bytes(rows, 10, 300, k, 10, 1)[['total']]",
  "headroom <- borvik.tane:::memory_available_bytes()[['address_space_limit']]",
  "slope <- needs(2000) - needs(1000)",
  "k_for <- function(share) as.integer(1000 + 1000 * (share * headroom - needs(1000)) / slope)",
  "fresh_share <- function(k) borvik.tane:::fit_memory_bytes(rows, 10, 300, k, 10, 1)[['total']] / headroom",
  "outcomes <- lapply(c(refused = 1.2, fitted = 0.5), function(share) {",
  "  reads <<- 0L",
  "  k <- k_for(share)",
  "  set.seed(72)",
  "  outcome <- tryCatch({",
  "    fit <- lda_online(reader, k = k, passes = 1, batch_size = 10, max_iter = 2, threads = 1)",
  "    list(updates = fit$updates)",
  "  }, error = function(e) list(class = class(e)[1], message = conditionMessage(e)))",
  "  gc()",
  "  c(outcome, list(k = k, reads = reads, fresh_share = fresh_share(k)))",
  "})",
  "save_result(outcomes, 'result.rds')"
)

test_that("a stream's memory is checked once, at its first chunk", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_on_cran()
  skip_if(instrumented())
  seen <- child_under_address_limit(stream_check_lines, 4e8)
  refused <- seen$refused
  info <- paste(capture.output(str(seen)), collapse = "\n")
  expect_gt(refused$fresh_share, 1)
  expect_identical(refused$class, "borvik_tane_input_error", info = info)
  expect_match(refused$message, sprintf("`k` = %d topics", refused$k))
  expect_identical(refused$reads, 1L, info = info)
  expect_identical(seen$fitted$updates, 4L, info = info)
  expect_identical(seen$fitted$reads, 5L, info = info)
})

# Texts and tokens are not a stream: refused with how to make counts.

test_that("texts and tokens are refused with how to make counts; .rds paths are a stream", {
  texts <- c("the jury said", "an election was held")
  folder <- tempfile("paths")
  dir.create(folder)
  path <- file.path(folder, "chunk1.rds")
  saveRDS(kinds_corpus(), path)
  cases <- list(
    list(x = texts, says = "`x` is a character vector of 2 texts, not counts"),
    list(x = list(c("the", "jury"), c("an", "election")), says = "`x` is a list of character vectors \\(tokens\\), not counts"),
    list(x = file.path(folder, "missing.rds"), says = "the file .* does not exist")
  )
  if (requireNamespace("quanteda", quietly = TRUE)) {
    cases <- c(cases, list(list(x = quanteda::tokens(texts),
                                says = "`x` is a quanteda `tokens` object, not counts")))
  }
  for (case in cases) {
    err <- expect_error(lda_online(case$x, k = 2), case$says, class = "borvik_tane_input_error")
    if (!grepl("does not exist", case$says)) {
      expect_match(conditionMessage(err), "quanteda::dfm()", fixed = TRUE)
      expect_match(conditionMessage(err), "tidytext::cast_sparse()", fixed = TRUE)
    }
  }
  set.seed(1)
  fit <- lda_online(path, k = 2, passes = 1, batch_size = 8, threads = 1)
  expect_identical(fit$history$documents, 24)
})
