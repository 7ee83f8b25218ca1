# Streams and checkpoints that do not hold together: a stream that changes
# between passes, a checkpoint that was edited or is resumed with another
# stream, a checkpoint path that is one of the stream's own files or cannot
# be written. Each is refused with the package's classed error, before the
# fit draws anything where that is possible; none returns part of the
# updates as a success.

fault_chunks <- function() {
  list(update_docs(1:25, 1:400), update_docs(26:45, 100:600),
       update_docs(46:70, 1:600))
}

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

test_that("the checkpoint cannot be one of the stream's own files", {
  chunks <- fault_chunks()
  dir <- fresh_folder()
  paths <- file.path(dir, sprintf("chunk%d.rds", seq_along(chunks)))
  for (i in seq_along(chunks)) saveRDS(chunks[[i]], paths[i])
  before <- unname(tools::md5sum(paths))
  # The same file by another spelling of its path.
  aliases <- c(paths[2], file.path(dir, ".", "chunk3.rds"))
  for (alias in aliases) {
    expect_error(lda_online(paths, k = 3, passes = 1, threads = 1,
                            checkpoint = alias),
                 "`checkpoint` .*is `x\\[[23]\\]`, a chunk of the stream",
                 class = "borvik_tane_input_error", info = alias)
    fit <- seeded(62, function() lda_online(paths[1], k = 3, passes = 1,
                                            threads = 1))
    expect_error(suppressMessages(lda_update(fit, paths, threads = 1,
                                             checkpoint = alias)),
                 "`checkpoint` .*is `newdata\\[[23]\\]`",
                 class = "borvik_tane_input_error", info = alias)
  }
  expect_identical(unname(tools::md5sum(paths)), before)
})

test_that("a checkpoint that cannot be written is refused before the fit draws anything", {
  skip_on_os(c("windows", "mac", "solaris"))
  # /proc exists and takes no new files, even for root; a read-only folder
  # stops any other user.
  paths <- "/proc/borvik-tane-checkpoint.rds"
  if (Sys.info()[["effective_user"]] != "root") {
    locked <- fresh_folder()
    Sys.chmod(locked, "0555")
    on.exit(Sys.chmod(locked, "0755"), add = TRUE)
    paths <- c(paths, file.path(locked, "ck.rds"))
  }
  chunks <- fault_chunks()
  fit <- seeded(63, function() lda_online(chunks[[1]], k = 3, passes = 1,
                                          threads = 1))
  for (path in paths) {
    said <- sprintf("`checkpoint`: cannot write to \"%s\"", path)
    seed_before <- .Random.seed
    expect_error(lda_online(chunks, k = 3, passes = 1, threads = 1,
                            checkpoint = path),
                 said, fixed = TRUE, class = "borvik_tane_input_error")
    expect_error(lda_update(fit, chunks, threads = 1, checkpoint = path),
                 said, fixed = TRUE, class = "borvik_tane_input_error")
    expect_identical(.Random.seed, seed_before)
  }
})

test_that("a checkpoint write that fails during the fit warns with its path and the fit is returned", {
  chunks <- fault_chunks()
  dir <- fresh_folder()
  path <- file.path(dir, "ck.rds")
  # The folder goes away while the second chunk is read (a disk unmounted):
  # every write after that fails.
  reader <- function(i) {
    if (i == 2L) unlink(dir, recursive = TRUE)
    if (i <= length(chunks)) chunks[[i]]
  }
  whole <- seeded(64, function() lda_online(reader, k = 3, passes = 2,
                                            batch_size = 8, threads = 1))
  dir.create(dir)
  warned <- character()
  fit <- withCallingHandlers(
    seeded(64, function() lda_online(reader, k = 3, passes = 2, batch_size = 8,
                                     threads = 1, checkpoint = path,
                                     checkpoint_every = 1)),
    borvik_tane_checkpoint_warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  expect_identical(fit$lambda, whole$lambda)
  expect_identical(fit$updates, whole$updates)
  # One warning for the writes during the fit, one for the final one.
  expect_length(warned, 2L)
  expect_match(warned, path, fixed = TRUE)
  expect_false(file.exists(path))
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
