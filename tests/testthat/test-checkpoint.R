# Checkpoints: written whole (a temporary file in the same folder, then a
# rename), and resumed by lda_update() from where they stopped: bit for bit,
# given the generator's state they recorded.

checkpoint_chunks <- function() {
  list(update_docs(1:25, 1:400), update_docs(26:45, 100:600),
       update_docs(46:70, 1:600))
}

# A function stream over checkpoint_chunks() whose `fail_at`-th read fails.
failing_reader <- function(fail_at = Inf) {
  chunks <- checkpoint_chunks()
  reads <- 0
  function(i) {
    reads <<- reads + 1
    if (reads == fail_at) stop("the disk went away")
    if (i <= length(chunks)) chunks[[i]]
  }
}

test_that("a fit stopped by an error resumes from its checkpoint bit for bit", {
  dir <- fresh_folder()
  whole_path <- file.path(dir, "whole.rds")
  broken_path <- file.path(dir, "broken.rds")
  fit_stream <- function(reader, path) {
    lda_online(reader, k = 3, passes = 2, batch_size = 4, threads = 2,
               checkpoint = path, checkpoint_every = 3)
  }
  whole <- seeded(51, function() fit_stream(failing_reader(), whole_path))
  expect_null(readRDS(whole_path)$resume)  # the finished fit
  expect_identical(readRDS(whole_path)$lambda, whole$lambda)
  # Reads 1-4 are the first pass (in order, then the NULL past the end),
  # 5-7 the second: failures within a pass, at its end and in the next.
  for (fail_at in c(2, 3, 4, 6, 7)) {
    expect_error(seeded(51, function() fit_stream(failing_reader(fail_at),
                                                  broken_path)),
                 "`x` failed for chunk .*: the disk went away",
                 class = "borvik_tane_input_error")
    checkpoint <- readRDS(broken_path)
    expect_s3_class(checkpoint, "lda_online")
    expect_false(checkpoint$resume$interrupted)
    expect_lt(checkpoint$updates, whole$updates)
    assign(".Random.seed", checkpoint$resume$random_seed, envir = globalenv())
    resumed <- lda_update(checkpoint, failing_reader(), threads = 1)
    for (part in c("lambda", "updates", "history", "term_frequency")) {
      expect_identical(resumed[[part]], whole[[part]],
                       info = paste(part, "after failure at read", fail_at))
    }
    unlink(broken_path)
  }
  expect_identical(sort(list.files(dir, all.files = TRUE, no.. = TRUE)),
                   "whole.rds")  # no temporary file left behind
})

test_that("a failing call leaves an existing checkpoint as it was", {
  dir <- fresh_folder()
  path <- file.path(dir, "ck.rds")
  A <- update_docs(1:30, 1:300)
  fit <- seeded(53, function() lda_online(A, k = 2, schedule = "online",
                                          passes = 1, threads = 1,
                                          checkpoint = path))
  before <- unname(tools::md5sum(path))
  failures <- list(
    function() lda_update(fit, failing_reader(1), checkpoint = path, threads = 1),
    function() lda_update(fit, list(update_docs(31:40, 301:400)),
                          checkpoint = path, threads = 1),
    function() lda_update(fit, "no-such-file.rds", checkpoint = path, threads = 1)
  )
  for (fail in failures) {
    expect_error(fail(), class = "borvik_tane_input_error")
    expect_identical(unname(tools::md5sum(path)), before)
  }
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "ck.rds")
})

test_that("a real SIGINT writes the checkpoint, which loads and resumes", {
  skip_on_os("windows")
  skip_if(instrumented())
  # 300 documents, 30 topics, six passes: a few seconds, interrupted early.
  data_lines <- c(
    "docs <- brown_dtm[1:300, ]",
    "chunks <- lapply(1:3, function(i) docs[(i - 1) * 100 + 1:100, ])",
    "fit_args <- list(k = 30, passes = 6, batch_size = 10, max_iter = 200, threads = 2)"
  )
  eval(parse(text = data_lines))
  for (source in c("chunks", "docs")) {
    dir <- start_child(c(
      "suppressPackageStartupMessages(library(borvik.tane))",
      data_lines,
      "path <- file.path(child_dir, 'ck.rds')",
      "set.seed(54)",
      "outcome <- tryCatch({",
      sprintf("  do.call(lda_online, c(list(%s), fit_args,", source),
      "                        list(checkpoint = path, checkpoint_every = 2)))",
      "  'returned'",
      "}, interrupt = function(e) 'interrupted')",
      "save_result(list(outcome = outcome), 'result.rds')"
    ))
    checkpoint_path <- file.path(dir, "ck.rds")
    expect_true(wait_for_file(file.path(dir, "pid"), 30))
    expect_true(wait_for_file(checkpoint_path, 60))
    Sys.sleep(0.2)
    pid <- as.integer(readLines(file.path(dir, "pid")))
    tools::pskill(pid, tools::SIGINT)
    expect_true(wait_for_file(file.path(dir, "result.rds"), 60))
    checkpoint <- readRDS(checkpoint_path)
    files <- list.files(dir, all.files = TRUE, no.. = TRUE)
    result <- child_result(dir)
    expect_identical(result$outcome, "interrupted",
                     info = paste(source, paste(result$stderr, collapse = "\n")))
    expect_true(checkpoint$resume$interrupted, info = source)
    expect_false(any(grepl("\\.tmp$", files)), info = source)  # nothing torn
    expect_gt(checkpoint$updates, 0L)
    expect_lt(checkpoint$updates, 6L * 30L)
    # Every minibatch of the six passes is made once: those before the
    # interrupt and the rest after it.
    resumed <- lda_update(checkpoint, get(source), threads = 2)
    expect_identical(resumed$updates, 6L * 30L, info = source)
    expect_identical(resumed$history$documents, 300, info = source)
    expect_identical(resumed$history$updates, 6L * 30L, info = source)
    expect_true(all(is.finite(resumed$lambda)))
    expect_identical(is.null(resumed$gamma), source == "chunks")
  }
})

test_that("a SIGINT that arrives while a checkpoint is written leaves one whole model", {
  skip_on_os("windows")
  skip_if(instrumented())
  # The child sends itself a SIGINT from inside the second checkpoint's
  # write, the moment a Ctrl-C is most likely to land in a long fit: the
  # interrupt must still leave a checkpoint whose lambda, update count and
  # position belong together, and which resumes into the whole fit. The
  # loop after the signal is R code, where a pending interrupt is taken
  # unless it is held (Sys.sleep() would take it even then).
  data_lines <- c(
    "chunks <- lapply(1:3, function(i) brown_dtm[(i - 1) * 40 + 1:40, ])",
    "fit_args <- list(k = 5, passes = 2, batch_size = 10, max_iter = 50, threads = 2)"
  )
  dir <- start_child(c(
    "suppressPackageStartupMessages(library(borvik.tane))",
    data_lines,
    "path <- file.path(child_dir, 'ck.rds')",
    "writes <- 0",
    "trace('write_checkpoint', where = asNamespace('borvik.tane'), print = FALSE,",
    "      tracer = quote({ writes <<- writes + 1",
    "        if (writes == 2) { tools::pskill(Sys.getpid(), tools::SIGINT); for (i in 1:1e5) i } }))",
    "set.seed(55)",
    "outcome <- tryCatch({",
    "  do.call(lda_online, c(list(chunks), fit_args, list(checkpoint = path, checkpoint_every = 2)))",
    "  'returned'",
    "}, interrupt = function(e) 'interrupted')",
    "untrace('write_checkpoint', where = asNamespace('borvik.tane'))",
    "save_result(list(outcome = outcome, writes = writes), 'result.rds')"
  ))
  expect_true(wait_for_file(file.path(dir, "result.rds"), 120))
  checkpoint <- readRDS(file.path(dir, "ck.rds"))
  result <- child_result(dir)
  expect_identical(result$outcome, "interrupted",
                   info = paste(result$stderr, collapse = "\n"))
  expect_true(checkpoint$resume$interrupted)
  expect_silent(borvik.tane:::check_fit(checkpoint))
  # Two minibatches were written at the second checkpoint (the first ended
  # the first chunk's fourth): the interrupt's checkpoint holds the model
  # of its last finished update, with the columns of the chunks it read.
  expect_gt(ncol(checkpoint$lambda), 0L)
  expect_gte(checkpoint$updates, 4L)

  eval(parse(text = data_lines))
  whole <- seeded(55, function() do.call(lda_online, c(list(chunks), fit_args)))
  assign(".Random.seed", checkpoint$resume$random_seed, envir = globalenv())
  resumed <- lda_update(checkpoint, chunks, threads = 1)
  for (part in c("lambda", "updates", "term_frequency")) {
    expect_identical(resumed[[part]], whole[[part]], info = part)
  }
})

# Checkpoint paths that cannot be used (one of the stream's own files, a
# folder that takes no new file) are refused before the fit draws
# anything; a write that fails during the fit is a warning.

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
                                          method = "vb", threads = 1))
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
