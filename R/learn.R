# The fit that goes on: lda_update(), and lda_online() on a stream, a
# checkpoint or with a progress bar, all run learn(). It visits the chunks
# of a source (chunk_source()) pass by pass and hands each to the native fit
# (lda_fit()). The model stays native from the first chunk to the last (the
# run keeps the `model` the native fit returns, and only the names of its
# topics and terms), and is copied into R only for a checkpoint or a
# scored pass; at the end R takes the model's own lambda, without a copy
# (run_lambda()). The R side only reads chunks, matches their terms to
# the vocabulary, keeps the counts of what was seen, shows the progress and
# writes checkpoints.
#
# `model` is a fit object (possibly with no terms yet: empty_fit()). `opts`
# holds passes, batch_size, total_docs (NULL: by what was seen),
# new_terms ("drop" or "add"), keep_doc_topic and pending (terms to draw
# before the first chunk: a given vocabulary). `resume` is a checkpoint's
# position, or NULL. `args` holds the checked threads, verbose, checkpoint
# and checkpoint_every (fit_call_args()).
learn <- function(model, source, opts, args, call, caller, resume = NULL) {
  threads <- args$threads
  checkpoint <- args$checkpoint
  # Without a checkpoint the native fit hands R no copies of the model.
  checkpoint_every <- if (is.null(checkpoint)) 0L else args$checkpoint_every
  run <- new_run(model, source, opts, resume)
  if (!is.null(resume)) caller <- resume$caller
  run$caller <- caller
  bar <- progress_start(args$verbose, run$bar_total)
  save_now <- function(lambda, gamma, at, interrupted) {
    run$since_checkpoint <- 0L
    run$written_in_chunk <- TRUE
    if (is.null(checkpoint)) return(invisible())
    state <- run_fit(run, lambda, gamma, at$chunk, call, caller)
    state$resume <- run_position(run, at, interrupted)
    # A failed write warns (once) and the fit goes on: the checkpoint is
    # there to keep work, never to lose it.
    if (!write_checkpoint_or_warn(state, checkpoint, TRUE, run$write_warned)) {
      run$write_warned <- TRUE
    }
  }

  withCallingHandlers(
    visit_passes(run, source, opts, threads, checkpoint_every, bar, save_now),
    error = function(cnd) keep_work(run, cnd, checkpoint, save_now, call, caller),
    interrupt = function(cnd) {
      # An interrupt between two chunks (or while one is read): the model as
      # it was after the last finished chunk. One met inside a chunk was
      # written by the native fit's last callback, below.
      if (!run$interrupt_written) {
        suspendInterrupts(save_now(run_lambda(run), NULL, run$at, TRUE))
      }
    }
  )
  progress_done(bar)
  check_updates_made(run, source)
  # The model's last read frees it: its memory is not held while R builds
  # the fit.
  fit <- run_fit(run, run_lambda(run, release = TRUE), NULL, NULL, call, caller)
  if (!is.null(run$trace)) fit$trace <- run$trace
  if (!is.null(checkpoint)) write_checkpoint_or_warn(fit, checkpoint, FALSE)
  fit
}

# Everything a run keeps between chunks, in an environment that the native
# fit's callback updates.
new_run <- function(model, source, opts, resume) {
  run <- new.env(parent = emptyenv())
  run$model <- model
  run$opts <- opts
  run$vocabulary <- colnames(model$lambda)
  run$topics <- rownames(model$lambda)
  run$native <- NULL    # the native model, once the first chunk is fitted
  run$updates <- model$updates
  run$pending <- opts$pending
  run$n <- source$n
  run$seen_before <- sum(model$history$documents)
  run$docs <- 0         # documents of one pass of this call, as counted so far
  run$words <- 0
  run$counted <- 0L     # chunk positions of the first pass already counted
  run$term_frequency <- model$term_frequency
  run$gammas <- list()
  run$lengths <- list()
  run$since_checkpoint <- 0L
  run$interrupt_written <- FALSE
  run$done_docs <- 0
  run$at <- list(pass = 1L, order = NULL, position = 1L, chunk = NA_integer_,
                 seed = NA_real_, batch = 0L)
  run$updates_start <- model$updates
  # The scores of the model every opts$evaluate$every passes (fit$trace),
  # and the clock their seconds count from.
  run$trace <- NULL
  run$started <- proc.time()[["elapsed"]]
  # The stream's shape, each chunk's documents, words and a fingerprint of
  # its documents' lengths as first read (check_chunk_shape()); `unchecked`
  # marks the chunks a checkpoint recorded that this call has not yet
  # compared with its own stream.
  run$kind <- if (source$kind == "data") "data" else "stream"
  run$shape <- list(docs = numeric(), words = numeric(), lengths = numeric())
  run$unchecked <- logical()
  run$resumed <- !is.null(resume)
  run$write_warned <- FALSE
  run$chunks_fitted <- 0L
  run$written_in_chunk <- FALSE
  if (!is.null(resume)) {
    for (name in c("docs", "words", "counted", "gammas", "lengths", "n",
                   "done_docs", "updates_start", "seen_before", "shape",
                   "trace")) {
      assign(name, resume[[name]], envir = run)
    }
    run$unchecked <- !is.na(run$shape$docs)
    run$pending <- NULL
    run$at <- resume$at
    run$model$history <- resume$model_history
  }
  run$bar_total <- if (source$kind == "data") {
    opts$passes * nrow_of_data(source)
  } else NA_real_
  run
}

nrow_of_data <- function(source) {
  if (source$kind != "data") return(NA_real_)
  nrow(source$x)
}

visit_passes <- function(run, source, opts, threads, checkpoint_every, bar,
                         save_now) {
  settings <- run$model$settings
  while (run$at$pass <= opts$passes) {
    pass <- run$at$pass
    if (run$at$position == 1L && is.null(run$at$order)) {
      run$at$order <- chunk_order(run$n)
    }
    repeat {
      j <- run$at$position
      order <- run$at$order
      if (!is.null(order) && j > length(order)) {
        if (source$kind == "function") check_no_more_chunks(source, run$n, pass)
        break
      }
      i <- if (is.null(order)) j else order[[j]]
      counts <- read_chunk(source, i)
      if (is.null(counts)) {
        if (!is.na(run$n)) {
          input_error("In pass %d `%s(%d)` returned NULL, but `%s` gave %d chunks in pass 1: a stream must give the same chunks in every pass.",
                      pass, source$arg, i, source$arg, run$n)
        }
        if (j == 1L) {
          input_error("`%s` gave no chunk: its first call, %s(1), returned NULL.",
                      source$arg, source$arg)
        }
        break
      }
      label <- if (source$kind == "data") source$arg else chunk_label(source, i)
      check_chunk_shape(run, i, counts, pass, label)
      if (is.null(run$index)) {
        run$index <- vocabulary_index(run$vocabulary,
                                      length(run$pending) + ncol(counts))
      }
      aligned <- align_chunk(counts, run$vocabulary, run$pending,
                             opts$new_terms, label, run$index)
      counts <- aligned$counts
      first_count <- pass == 1L && j > run$counted
      run$label <- label
      run$written_in_chunk <- FALSE
      fitted <- fit_chunk(run, source, aligned, i,
                          settings, opts, threads, checkpoint_every, bar,
                          save_now,
                          unseen = if (first_count) nrow(counts) else 0)
      suspendInterrupts({
        record_chunk(run, fitted, i)
        run$chunks_fitted <- run$chunks_fitted + 1L
        run$label <- NULL
        run$pending <- NULL
        if (first_count) {
          run$docs <- run$docs + nrow(counts)
          run$words <- run$words + sum(counts@x)
          frequency <- run$term_frequency
          grown <- length(aligned$vocabulary) - length(frequency)
          if (grown > 0L) frequency <- c(frequency, numeric(grown))
          frequency[aligned$at] <- frequency[aligned$at] + Matrix::colSums(counts)
          run$term_frequency <- frequency
          run$counted <- j
        }
        run$at <- list(pass = pass, order = order, position = j + 1L,
                       chunk = NA_integer_, seed = NA_real_, batch = 0L)
      })
      if (source$kind == "data") break
      if (run$since_checkpoint >= checkpoint_every) {
        save_now(run_lambda(run), NULL, run$at, FALSE)
      }
    }
    if (is.na(run$n)) run$n <- run$at$position - 1L
    if (is.na(run$bar_total)) {
      run$bar_total <- opts$passes * run$docs
      progress_set(bar, run$done_docs, run$bar_total)
    }
    next_pass <- pass + if (source$kind == "data") data_passes(opts, pass) else 1L
    run$at <- list(pass = next_pass, order = NULL, position = 1L,
                   chunk = NA_integer_, seed = NA_real_, batch = 0L)
    if (scored_after(opts$evaluate, next_pass - 1L) &&
        score_pass(run, source, threads, bar, next_pass - 1L)) {
      # Converged: the fit is the one of the passes made so far.
      run$opts$passes <- next_pass - 1L
      progress_set(bar, run$done_docs, run$done_docs)
      break
    }
  }
  invisible()
}

# The passes a matrix held in memory is fitted in from `pass` on: all that
# are left in one native call, or up to the next pass whose model is scored.
# The native model goes on from one call to the next as within one call, so
# that the split changes no bit of the fit.
data_passes <- function(opts, pass) {
  left <- opts$passes - pass + 1L
  every <- opts$evaluate$every
  if (is.null(every)) return(left)
  min(left, every - (pass - 1L) %% every)
}

# Whether the model is scored after `pass`, a pass of this call.
scored_after <- function(evaluate, pass) {
  !is.null(evaluate) && pass %% evaluate$every == 0L
}

# Scores the model after `pass` by the per-word variational bound of the
# documents in memory (an inference from a start of ones: it draws no
# random numbers, so the fit's draws are those of a fit without scores),
# adds the row to run$trace and shows it on the progress bar. TRUE when the
# relative change from the score before falls below opts$evaluate$tol.
score_pass <- function(run, source, threads, bar, pass) {
  model <- list(lambda = run_lambda(run), settings = run$model$settings)
  bound <- documents_bound(model, source$x, threads)
  score <- (bound[["documents"]] + bound[["topics"]]) / bound[["words"]]
  if (!is.finite(score)) score <- NA_real_
  previous <- if (is.null(run$trace)) NA_real_ else run$trace$score[nrow(run$trace)]
  run$trace <- rbind(run$trace, data.frame(
    pass = pass, updates = run$updates - run$updates_start, score = score,
    seconds = proc.time()[["elapsed"]] - run$started
  ))
  progress_status(bar, sprintf(" | bound %.4f (pass %d)", score, pass))
  tol <- run$opts$evaluate$tol
  !is.null(tol) && isTRUE(abs(score - previous) < tol * abs(previous))
}

# A function's stream whose length pass 1 told (`n` chunks) must still end
# there: chunk n + 1 is asked for at the end of each later pass.
check_no_more_chunks <- function(source, n, pass) {
  extra <- call_chunk_function(source$x, n + 1L, source$arg)
  if (!is.null(extra)) {
    input_error("In pass %d `%s(%d)` gave a chunk, but `%s` gave %d chunks in pass 1 (`%s(%d)` returned NULL): a stream must give the same chunks in every pass.",
                pass, source$arg, n + 1L, source$arg, n, source$arg, n + 1L)
  }
  invisible()
}

# Chunk i's documents, words and lengths are recorded when it is first
# read. Read again in a later pass it must have as many documents (its
# topic vectors, minibatches and the documents counted depend on them); a
# chunk that a resumed checkpoint recorded must match all three, or the
# stream is not the one the checkpoint was written for.
check_chunk_shape <- function(run, i, counts, pass, label) {
  docs <- nrow(counts)
  words <- sum(counts@x)
  # The documents' lengths weighted by their rows: other documents of the
  # same number and words, or the same in another order, change it.
  lengths <- sum(Matrix::rowSums(counts) * seq_len(docs))
  if (i > length(run$shape$docs) || is.na(run$shape$docs[i])) {
    run$shape$docs[i] <- docs
    run$shape$words[i] <- words
    run$shape$lengths[i] <- lengths
    return(invisible())
  }
  if (isTRUE(run$unchecked[i])) {
    if (docs != run$shape$docs[i] || words != run$shape$words[i]) {
      checkpoint_error("`%s` has %s documents and %s words, but the checkpoint's stream had %s documents and %s words in chunk %d: resume a checkpoint with the stream it was written for.",
                       label, format_count(docs), format_count(words),
                       format_count(run$shape$docs[i]),
                       format_count(run$shape$words[i]), i)
    }
    if (lengths != run$shape$lengths[i]) {
      checkpoint_error("`%s` has as many documents and words as chunk %d of the checkpoint's stream, but documents of other lengths (or in another order): resume a checkpoint with the stream it was written for.",
                       label, i)
    }
    run$unchecked[i] <- FALSE
    return(invisible())
  }
  if (docs != run$shape$docs[i]) {
    input_error("`%s` has %s documents in pass %d, but had %s in pass 1: a stream must give the same chunks in every pass.",
                label, format_count(docs), pass, format_count(run$shape$docs[i]))
  }
  invisible()
}

# Minibatches of each chunk of `docs` documents.
chunk_batches <- function(docs, batch_size) ceiling(docs / batch_size)

# The updates a run makes are those of its passes over every chunk: a
# count that differs means that part of the fit was left out (a stream or
# a checkpoint that changed in a way no check above caught), which is
# refused rather than returned as a whole fit.
check_updates_made <- function(run, source) {
  made <- run$updates - run$updates_start
  expected <- run$opts$passes *
    sum(chunk_batches(run$shape$docs, run$opts$batch_size))
  if (!isTRUE(made == expected)) {
    refuse <- if (run$resumed) checkpoint_error else input_error
    refuse("The fit made %s of the %s updates that %d passes over the %s documents of `%s` make: %s",
           format_count(made), format_count(expected), run$opts$passes,
           format_count(sum(run$shape$docs)), source$arg,
           if (run$resumed) "the checkpoint does not belong to this data, or was edited." else "the stream changed while it was read.")
  }
  invisible()
}

chunk_label <- function(source, i) {
  switch(source$kind, list = sprintf("%s[[%d]]", source$arg, i),
         paths = sprintf("%s[%d]", source$arg, i),
         sprintf("%s(%d)", source$arg, i))
}

# The documents a minibatch is scaled to: total_docs if given, else all
# documents seen before this call and those of this call: in its first
# pass as many as have been read so far (this chunk's included), later the
# whole pass.
docs_for_scale <- function(run, opts, unseen) {
  if (!is.null(opts$total_docs)) return(opts$total_docs)
  run$seen_before + run$docs + unseen
}

fit_chunk <- function(run, source, aligned, i, settings, opts, threads,
                      checkpoint_every, bar, save_now, unseen) {
  # The priors as the chunks before this one left them (learned ones).
  settings <- run$model$settings
  at <- run$at
  pass <- at$pass
  passes <- if (source$kind == "data") data_passes(opts, pass) else 1L
  counts <- aligned$counts
  vocabulary <- aligned$vocabulary
  # The chunk's rows, its columns renumbered to the model's (in the same,
  # increasing order).
  rows <- fit_rows(counts)
  rows$term_ids <- aligned$at[rows$term_ids + 1L] - 1L
  chunk_settings <- settings
  chunk_settings$batch_size <- opts$batch_size
  check_priors(settings, counts, length(vocabulary))
  if (run$chunks_fitted == 0L) {
    # Once, at the call's first chunk, on its vocabulary (the given one, or
    # the first chunk's terms). A later chunk that does not fit keeps the
    # work (see keep_work()).
    check_fit_memory(rows, counts, chunk_settings, threads,
                     held = prior_bytes(settings, length(vocabulary)),
                     n_terms = length(vocabulary),
                     copies = checkpoint_every > 0 || !is.null(opts$evaluate))
  }
  keep <- opts$keep_doc_topic
  # The chunk's topic vectors go on from where they were (a row is redrawn
  # before each visit, so this changes only the rows a checkpoint's pass has
  # not reached yet).
  gamma <- if (keep) run$gammas[[as.character(i)]] else NULL
  n_docs <- nrow(counts)
  done_before <- run$done_docs
  # The native fit's callback: progress after every minibatch, and the
  # checkpoint every checkpoint_every minibatches and on an interrupt.
  # It runs with interrupts held: a Ctrl-C while it writes a checkpoint takes
  # effect once the run's records agree again, at the native fit's next
  # interrupt check (which then writes the checkpoint of an interrupt).
  callback <- function(cb_pass, seed, batch, updates, lambda, gamma,
                       interrupted) {
    suspendInterrupts(record_batch(cb_pass, seed, batch, updates, lambda,
                                   gamma, interrupted))
  }
  record_batch <- function(cb_pass, seed, batch, updates, lambda, gamma,
                           interrupted) {
    position <- list(pass = pass + cb_pass - 1L, order = at$order,
                     position = at$position, chunk = i, seed = seed,
                     batch = as.integer(batch))
    if (!interrupted) {
      run$since_checkpoint <- run$since_checkpoint + 1L
      run$done_docs <- done_before + (cb_pass - 1) * n_docs +
        min(batch * opts$batch_size, n_docs)
      progress_set(bar, run$done_docs)
    }
    if (is.null(lambda)) return(invisible())
    dimnames(lambda) <- list(run_topics(run, nrow(lambda)), vocabulary)
    if (keep) {
      run$gammas[[as.character(i)]] <- named_gamma(gamma, counts, run_topics(run, ncol(gamma)))
      run$lengths[[as.character(i)]] <- Matrix::rowSums(counts)
    }
    saved_updates <- run$updates
    run$updates <- updates
    if (interrupted) run$interrupt_written <- TRUE
    save_now(lambda, NULL, position, interrupted)
    run$updates <- saved_updates
    invisible()
  }
  fitted <- lda_fit(
    rows$doc_start, rows$term_ids, rows$counts, length(vocabulary),
    list(num_topics = settings$k, passes = passes,
         batch_size = opts$batch_size, max_iter = settings$max_iter,
         tau0 = settings$tau0, kappa = settings$kappa, eta = settings$eta,
         alpha = min(settings$alpha), threads = threads,
         total_docs = docs_for_scale(run, opts, unseen), seed = at$seed,
         first_batch = at$batch,
         callback_every = as.integer(checkpoint_every), gamma = gamma,
         method = settings$method,
         sweep_blocks = if (identical(settings$method, "cvb0")) collapsed_sweep_blocks,
         priors = native_priors(settings, vocabulary,
                                fresh = is.null(run$native) && run$updates == 0)),
    run_state(run), callback
  )
  list(model = fitted$model, vocabulary = vocabulary, updates = fitted$updates,
       priors = fitted[c("alpha", "eta")],
       done_docs = done_before + passes * n_docs,
       gamma = if (keep) named_gamma(fitted$Gamma, counts, run_topics(run, settings$k)),
       lengths = if (keep) Matrix::rowSums(counts))
}

# Where the native fit starts: the run's native model once it has one, else
# the R fit's lambda and update count, or nothing for a fit without terms
# or updates (the empty model the native fit draws).
run_state <- function(run) {
  if (!is.null(run$native)) return(run$native)
  lambda <- run$model$lambda
  if (ncol(lambda) == 0L && run$updates == 0L) return(NULL)
  list(lambda = unname(lambda), updates = run$updates)
}

# The model's lambda as it stands, named: a copy of the native model's, or
# with release = TRUE the model's own (and the model freed), or the R fit's
# before the first chunk.
run_lambda <- function(run, release = FALSE) {
  if (is.null(run$native)) return(run$model$lambda)
  lambda <- lda_model_lambda(run$native, release,
                             list(run_topics(run, run$model$settings$k),
                                  run$vocabulary))$Lambda
  if (release) run$native <- NULL
  lambda
}

# The names of the model's k topics: the R fit's, or topic1, topic2, ... for
# a fit that started without terms, named once the native fit has made its
# k x terms matrices (k names of a k too large for them would not fit
# either).
run_topics <- function(run, k) {
  if (is.null(run$topics)) run$topics <- paste0("topic", seq_len(k))
  run$topics
}

# The run's records after chunk i: called with interrupts held, so that an
# interrupt's checkpoint never pairs the lambda of one moment with the
# counts or the position of another.
record_chunk <- function(run, fitted, i) {
  run$model$settings <- learned_priors(run$model$settings, fitted$priors)
  run$native <- fitted$model
  run$vocabulary <- fitted$vocabulary
  run$updates <- fitted$updates
  run$done_docs <- fitted$done_docs
  # The documents' lengths go with their topic vectors: without them a
  # stream holds nothing per document seen.
  if (!is.null(fitted$gamma)) {
    run$gammas[[as.character(i)]] <- fitted$gamma
    run$lengths[[as.character(i)]] <- fitted$lengths
  }
  invisible()
}

named_gamma <- function(gamma, counts, topics) {
  dimnames(gamma) <- list(rownames(counts), topics)
  gamma
}

# The fit object of a run: the model as it stands (lambda), what was seen,
# and the history with this call's row. `gamma` and `chunk` stand for the
# topic vectors of a chunk in progress, for a checkpoint.
run_fit <- function(run, lambda, gamma, chunk, call, caller) {
  model <- run$model
  opts <- run$opts
  settings <- model$settings
  settings$passes <- opts$passes
  settings$batch_size <- opts$batch_size
  gammas <- run$gammas
  if (!is.null(gamma) && !is.na(chunk)) gammas[[as.character(chunk)]] <- gamma
  keys <- as.character(sort(as.integer(names(gammas))))
  kept <- opts$keep_doc_topic && length(gammas) > 0L
  # One chunk's topic vectors are the fit's as they are: binding one matrix
  # would only copy it.
  gamma_all <- if (!kept) NULL else if (length(keys) == 1L) {
    gammas[[keys]]
  } else do.call(rbind, unname(gammas[keys]))
  lengths <- run$lengths
  doc_length <- if (kept) {
    unlist(unname(lengths[keys]))
  } else NULL
  if (kept && !is.null(doc_length)) names(doc_length) <- rownames(gamma_all)
  frequency <- stats::setNames(numeric(ncol(lambda)), colnames(lambda))
  known <- seq_len(min(length(run$term_frequency), ncol(lambda)))
  frequency[known] <- run$term_frequency[known]
  history <- rbind(model$history, data.frame(
    call = caller, documents = run$docs, words = run$words,
    passes = opts$passes, updates = run$updates - run$updates_start,
    total_docs = if (is.null(opts$total_docs)) run$seen_before + run$docs else opts$total_docs,
    terms = ncol(lambda), stringsAsFactors = FALSE
  ))
  new_lda_online(lambda, gamma_all, settings, doc_length, frequency,
                 run$updates, history, call)
}

# The fit object: the one constructor of class "lda_online". lambda (topics
# x terms) and gamma (documents x topics, or NULL when the documents' topics
# are not kept) named; doc_length (NULL with gamma) and term_frequency
# named like them; updates, the fit's count of minibatch updates; history,
# one row per call.
new_lda_online <- function(lambda, gamma, settings, doc_length,
                           term_frequency, updates, history, call) {
  structure(
    list(
      lambda = lambda,
      gamma = gamma,
      topic_word = lambda / rowSums(lambda),
      doc_topic = if (!is.null(gamma)) gamma / rowSums(gamma),
      settings = settings,
      alpha = stats::setNames(rep_len(settings$alpha, settings$k),
                              rownames(lambda)),
      doc_length = doc_length,
      term_frequency = term_frequency,
      updates = updates,
      history = history,
      call = call
    ),
    class = "lda_online"
  )
}

# A chunk that ran out of memory after this call fitted others (the
# memory check runs once, at the first chunk, and a later chunk may bring
# more terms or documents): the work so far is not lost. The model as it
# stood after the last finished chunk becomes a checkpoint, written to
# `checkpoint` unless one was written within the failed chunk, and goes
# with the error as its `fit`. Other errors go on as they are.
keep_work <- function(run, cnd, checkpoint, save_now, call, caller) {
  if (run$chunks_fitted == 0L || is.null(run$label) || !is_memory_error(cnd)) {
    return(invisible())
  }
  # The generator has gone on within the failed chunk: like an interrupt's,
  # this checkpoint resumes the fit, though not bit for bit.
  # A native model that the failure left in the middle of an update has no
  # lambda to keep: the error goes on as it is.
  lambda <- tryCatch(run_lambda(run), error = function(e) NULL)
  if (is.null(lambda)) return(invisible())
  kept <- run_fit(run, lambda, NULL, NULL, call, caller)
  kept$resume <- run_position(run, run$at, TRUE)
  if (!is.null(checkpoint) && !run$written_in_chunk) {
    suspendInterrupts(save_now(kept$lambda, NULL, run$at, TRUE))
  }
  kept_work_error(sprintf(
    "`%s` could not be fitted: %s. The fit so far, after %d chunks and %s updates, is kept%s and in this error's `fit` (tryCatch(..., error = function(e) e$fit)): resume it with lda_update() on the same data where more memory is available, or fit again with a smaller `k` or a given `vocabulary`.",
    run$label, conditionMessage(cnd), run$chunks_fitted,
    format_count(run$updates),
    if (is.null(checkpoint)) "" else sprintf(" in the checkpoint \"%s\"", checkpoint)
  ), kept)
}

# Whether an error is a failed allocation: the fit's (std::bad_alloc) or R's.
is_memory_error <- function(cnd) {
  inherits(cnd, "std::bad_alloc") ||
    grepl("cannot allocate|memory exhausted|out of memory",
          conditionMessage(cnd))
}

# Where a checkpoint stopped, for lda_update() to go on from there.
run_position <- function(run, at, interrupted) {
  list(
    at = at, opts = run$opts, docs = run$docs, words = run$words,
    counted = run$counted, gammas = run$gammas, lengths = run$lengths,
    n = run$n, done_docs = run$done_docs, updates_start = run$updates_start,
    seen_before = run$seen_before, model_history = run$model$history,
    caller = run$caller, kind = run$kind, shape = run$shape,
    trace = run$trace,
    random_seed = get0(".Random.seed", envir = globalenv(), inherits = FALSE),
    interrupted = interrupted
  )
}

# A checkpoint's position must be one that its fit reached on the data
# given. Refused before anything is drawn: data of another kind or another
# number of chunks than the checkpoint's, and a position (pass, chunk,
# minibatch) outside the fit or that does not account for the checkpoint's
# count of updates, as after an edit or damage. The chunks themselves are
# compared with the checkpoint's record as they are read
# (check_chunk_shape()).
check_resume <- function(fit, resume, source) {
  damaged <- function(format, ...) {
    checkpoint_error("The checkpoint does not hold together: %s It was edited or damaged: resume an untouched checkpoint, or fit again.",
                     sprintf(format, ...))
  }
  if (!is.list(resume)) damaged("its record of where it stopped is incomplete.")
  opts <- resume$opts
  at <- resume$at
  shape <- resume$shape
  if (!is.list(opts) || !is_positive_whole(opts$passes) || !is_positive_whole(opts$batch_size) ||
      !(isTRUE(opts$keep_doc_topic) || isFALSE(opts$keep_doc_topic)) ||
      !is.list(at) || !is_shuffle_seed(at$seed) ||
      !all(vapply(resume[c("docs", "words", "done_docs", "seen_before")],
                  is_count, logical(1))) ||
      !is.list(shape) || !is.numeric(shape$docs) ||
      !is.numeric(shape$words) || !is.numeric(shape$lengths) ||
      length(unique(lengths(shape))) != 1L ||
      !is.numeric(resume$n) || length(resume$n) != 1L ||
      !is_number(resume$updates_start) || !is_number(fit$updates)) {
    damaged("its record of where it stopped is incomplete.")
  }
  n <- resume$n
  kind <- if (source$kind == "data") "data" else "stream"
  if (!identical(resume$kind, kind)) {
    if (kind == "data") {
      checkpoint_error("`%s` is one matrix of documents, but the checkpoint's stream had %s chunks: resume a checkpoint with the stream it was written for.",
                       source$arg, if (is.na(n)) "several" else format(n))
    }
    checkpoint_error("`%s` is a stream, but the checkpoint was written for one matrix of documents: resume it with that matrix.",
                     source$arg)
  }
  if (!is.na(n) && !is.na(source$n) && source$n != n) {
    checkpoint_error("`%s` is a stream of %d chunks, but the checkpoint's stream had %d: resume a checkpoint with the stream it was written for.",
                     source$arg, source$n, n)
  }
  pass <- at$pass
  if (!is_positive_whole(pass) || pass > opts$passes + 1L) {
    damaged("it stopped in pass %s of a fit of %d passes.", shown_value(pass),
            opts$passes)
  }
  expected <- expected_updates(at, opts, n, shape, kind, damaged)
  made <- fit$updates - resume$updates_start
  if (made != expected) {
    damaged("where it stopped (pass %d, chunk %s of the pass, %s minibatches into it) stands for %s updates, but it records %s.",
            as.integer(pass), format(at$position), format(at$batch),
            format_count(expected), format_count(made))
  }
  invisible()
}

# The uniform draw that seeds a pass's shuffle, recorded with the position
# of a chunk in progress: NA before the chunk begins.
is_shuffle_seed <- function(seed) {
  is.double(seed) && length(seed) == 1L &&
    (is.na(seed) || (seed >= 0 && seed <= 1))
}

# The updates a run has made when it stands at `at`: the passes before,
# the chunks of this pass before the position and the minibatches of the
# chunk in progress. `damaged` refuses a position the run cannot reach.
expected_updates <- function(at, opts, n, shape, kind, damaged) {
  batches <- chunk_batches(shape$docs, opts$batch_size)
  position <- at$position
  order <- at$order
  chunk <- at$chunk
  if (!is_positive_whole(position) || length(chunk) != 1L ||
      !(is.na(chunk) || is_positive_whole(chunk)) || !is_number(at$batch) ||
      at$batch < 0 || (is.na(chunk) && at$batch != 0)) {
    damaged("its position in the pass is not one of a fit.")
  }
  in_pass <- if (!is.null(order)) {
    length(order)
  } else if (at$pass == 1L && is.na(n)) Inf else if (at$pass == 1L) n else 0
  if (!is.null(order) &&
      (is.na(n) || !identical(sort(as.integer(order)), seq_len(n)))) {
    damaged("its order of chunks is not one of its stream's.")
  }
  if (position > in_pass + 1 || (at$pass > opts$passes && position != 1L)) {
    damaged("it stopped at chunk %s of a pass of %s.", format(position),
            format(in_pass))
  }
  visited <- seq_len(position - 1L)
  if (!is.null(order)) visited <- order[visited]
  if (!is.na(chunk)) {
    here <- if (is.null(order)) position else order[position]
    if (isTRUE(here != chunk)) damaged("its chunk in progress is not the one at its position.")
  }
  needed <- c(visited, if (!is.na(chunk)) chunk, if (at$pass > 1L) seq_len(n))
  if (length(needed) > 0L &&
      (max(needed) > length(batches) || anyNA(batches[needed]))) {
    damaged("it does not record the chunks it went through.")
  }
  if (!is.na(chunk) && at$batch > batches[chunk]) {
    damaged("it stopped after minibatch %s of a chunk of %s.", format(at$batch),
            format(batches[chunk]))
  }
  # A single matrix is fitted as one chunk over all passes: past its
  # position it has made all of them.
  if (kind == "data" && position > 1L) return(opts$passes * batches[1L])
  (at$pass - 1L) * sum(batches[seq_len(if (at$pass > 1L) n else 0L)]) +
    sum(batches[visited]) + (if (is.na(chunk)) 0 else at$batch)
}

# A fit with k topics and no terms yet, from which lda_online() starts. Its
# topics are named once the native fit has made its model (run_topics()).
empty_fit <- function(settings) {
  structure(
    list(lambda = matrix(0, settings$k, 0L),
         settings = settings, term_frequency = numeric(), updates = 0L,
         history = NULL),
    class = "lda_online"
  )
}
