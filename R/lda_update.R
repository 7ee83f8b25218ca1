#' Continue an online LDA fit on more documents
#'
#' Goes on with a fit from [lda_online()] (or an earlier `lda_update()`, or
#' a checkpoint) on the documents of `newdata`: from the fit's topic-word
#' parameters and its count of updates, so that the step size
#' \eqn{(t + \tau_0)^{-\kappa}}{(t + tau0)^-kappa} goes on where it stopped.
#' The documents are visited in shuffled minibatches, with the same
#' fixed-point iteration and the same blend as in the fit, and a new fit
#' is returned; `fit` itself is unchanged. `max_iter`, `eta` and `alpha`
#' are the fit's (a learned prior goes on being learned from where the fit
#' left it, and a seeded or per-element `eta` is kept: see
#' [lda_online()]'s Priors), and so by default are `tau0` and `kappa`, with
#' one exception (see Batch fits). The result's `settings` are the fit's, with
#' this call's `passes`, `batch_size`, `tau0`, `kappa` and `schedule`.
#'
#' @section Batch fits:
#' A fit made with `schedule = "batch"` (or any fit with `kappa = 0`) has a
#' step size of 1: an update with its own `tau0` and `kappa` would replace
#' the topics by those of `newdata` alone and discard what the fit had
#' learnt. Such a fit therefore goes on with the online schedule's step
#' size, `tau0 = 10` and `kappa = 0.7` (see [lda_online()]), unless `tau0`
#' or `kappa` is given, with the update count going on from the fit's
#' passes: after the 50 passes of a batch fit the first update has the
#' weight \eqn{(51 + 10)^{-0.7} \approx 0.056}{(51 + 10)^-0.7 = 0.056}. A message says so,
#' and the result's `schedule` is `"online"`. With `kappa = 0` given, the
#' update is the batch fit's next passes (and the result stays `"batch"`).
#' The minibatches are by default the fit's `batch_size`, which for a batch
#' fit is the number of its documents: `newdata` of fewer documents makes
#' one update per pass.
#'
#' A fit of `method = "cvb0"` (which [lda_online()]'s default, `method =
#' "auto"`, makes of a corpus held in memory and fitted in one batch) is a
#' batch fit of as many updates as sweeps (400 by default, so the first
#' update's weight is about 0.015): it goes on from its topics by these
#' variational updates, since the per-word distributions that more sweeps
#' would need are not kept. A message says so, and the result's method is
#' `"vb"`. A fit meant to be updated this way from the start is made with
#' `lda_online(method = "vb")`.
#'
#' @section Documents the model stands for:
#' The statistics of a minibatch of \eqn{B} documents are scaled by
#' `total_docs / B` before the blend, as if the whole collection were like
#' the minibatch (scikit-learn's `total_samples`). By default `total_docs`
#' is the number of documents seen so far, counted once per call however
#' many passes it made: all documents of the earlier calls (the fit's
#' `history`) and those of `newdata`. For a stream, whose size is known only
#' once it has been read, the first pass counts the documents read so far,
#' the chunk in progress included, and later passes the whole pass.
#'
#' @section Terms:
#' The terms of `newdata` are matched to the fit's by name. With
#' `new_terms = "drop"` terms the fit does not know are left out, with a
#' message saying how many words that drops. With `new_terms = "add"` they
#' are added to the vocabulary, after the known terms in the order of
#' `newdata`. The new columns of `lambda` start as the fit's first columns
#' did, from draws of R's gamma generator (shape 100, scale 0.01), one
#' column after the other, and are then carried to the present step as a
#' term that no document had used: each update
#' \eqn{t = 1, \dots, T}{t = 1, ..., T} the fit has made would have blended
#' it as \eqn{\lambda \leftarrow (1 - \rho_t) \lambda + \rho_t \eta}{lambda <-
#' (1 - rho_t) lambda + rho_t eta}, which the update takes in closed form,
#' \eqn{\lambda = \eta + (\lambda_0 - \eta) \prod_{t \le T} (1 - \rho_t)}{lambda
#' = eta + (lambda_0 - eta) * prod(1 - rho_t)}, with the fit's `eta` as it is now (a learned one as learned so far) and the step sizes of this
#' call's `tau0` and `kappa` and the product kept from update to update. So a
#' new term costs the same however many updates the fit has made. The result
#' equals the update-by-update blends up to rounding (a relative difference
#' of the order of 1e-15), not bit for bit; it is the same, bit for bit,
#' whether a stream runs through or is resumed from a checkpoint, and a fit
#' without updates keeps the draws as they are. `term_frequency` counts the
#' words of every call.
#'
#' @section Reproducibility:
#' Every random number comes from R's generator, on R's thread, in this
#' order: the draws for new columns of `lambda`; then for each pass the
#' uniform value that shuffles the documents, and for each minibatch the
#' start values of its documents, as in [lda_online()]. So [set.seed()]
#' before a sequence of `lda_online()` and `lda_update()` calls repeats the
#' whole sequence bit for bit, and an update goes on exactly as the fit
#' would have gone on: with `set.seed(s)` before each side,
#' `lda_online(A, k, schedule = "online", passes = 2)` is identical to
#' `lda_update(lda_online(A, k, schedule = "online", passes = 1), A,
#' total_docs = nrow(A))` (`total_docs` is needed because by default the
#' update counts `A`'s documents twice). For a batch fit the update changes
#' the step size (see Batch fits), so the identity holds only with `kappa =
#' 0` given.
#'
#' @section Streams:
#' `newdata` may be a stream, as for [lda_online()]: a list of chunks, a
#' character vector of paths to `.rds` files (one chunk each) or a
#' `function(i)` that returns chunk `i`, or `NULL` past the last. A chunk is
#' anything `lda_online()` takes as `x`, with term (column) names. Every
#' pass reads the stream again, and only one chunk is held at a time. A
#' stream cannot be shuffled as a whole: each pass visits the chunks in an
#' order drawn with [sample.int()] (at the start of the pass, before the
#' chunks' own draws; no draw for a single chunk), and the documents within
#' each chunk in shuffled minibatches. The last minibatch of a chunk may be
#' short. The number of chunks of a function's stream is learnt in the
#' first pass, which therefore reads them in order. Every pass must give the
#' same chunks: as many as the first (a function is also called for the
#' chunk after the last at the end of each later pass, and must still
#' return `NULL`), each with as many documents as in the first pass; a
#' stream that changes is an error naming the pass and the chunk, never a
#' fit of part of it. Documents of a chunk without row names are named
#' `chunk<i>.doc<j>`, for row `j` of chunk `i`, so that their names are
#' unique across the stream. The step size of 1 of `kappa = 0` is refused
#' for a stream of more than one chunk, as each chunk would replace the
#' topics (see [lda_online()]).
#'
#' @section Checkpoints:
#' With `checkpoint = "path.rds"` the fit so far is written to that file
#' every `checkpoint_every` minibatches (counted within a chunk, and at the
#' end of a chunk once as many have passed since the last checkpoint), at
#' the end, and when the fit is interrupted, after which R's interrupt goes
#' on. Each write goes to a temporary file in the same folder, which then
#' replaces the checkpoint by a rename, so the file is never torn. A
#' checkpoint is an ordinary fit, which records where it stopped: passed to
#' `lda_update()` with the same data or stream it goes on from there, with
#' the interrupted call's `passes`, `batch_size`, `total_docs`, `new_terms`
#' and `keep_doc_topic` (and its `tau0` and `kappa`; any of these given
#' with another value is an error). It resumes from where it stopped: a checkpoint
#' written at a minibatch (not on an interrupt), resumed with the
#' generator's state it recorded (`fit$resume$random_seed`, assigned to
#' `.Random.seed`), gives the fit the uninterrupted call would have given,
#' bit for bit.
#'
#' The checkpoint's folder must take new files, and the checkpoint must not
#' be one of the stream's own `.rds` files, which it would overwrite: either
#' is refused before anything is drawn, naming the path. A write that fails
#' during the fit or at its end (a full disk, a folder gone) is a warning of
#' class `borvik_tane_checkpoint_warning` naming the path, and the fit goes
#' on and is returned. A checkpoint records its stream's shape (the number
#' of chunks, and each chunk's documents, words and document lengths as read): resumed with
#' other data, or edited so that its position (pass, chunk, minibatch) does
#' not account for its count of updates, or so that its record of where it
#' stopped lacks a part or holds one out of range (the pass's shuffle seed,
#' `keep_doc_topic`, its counts of documents and words), it is refused with an error of
#' class `borvik_tane_checkpoint_error` saying what does not match.
#'
#' @param fit A fit from [lda_online()] or `lda_update()`, or a checkpoint
#'   read with [readRDS()].
#' @param newdata The documents: anything [lda_online()] takes as `x`, a
#'   stream included.
#' @param passes Number of passes over `newdata` (at least 1).
#' @param batch_size Documents per minibatch; by default the fit's.
#' @param tau0,kappa The step size's offset and exponent (see
#'   [lda_online()]); `NULL` for the fit's (see Batch fits).
#' @param total_docs Number of documents the model stands for (see above),
#'   or `NULL`.
#' @param new_terms `"drop"` or `"add"` (see Terms).
#' @param keep_doc_topic Whether the result keeps the topic vectors
#'   (`gamma`, `doc_topic`) of `newdata`'s documents; by default `TRUE`, but
#'   `FALSE` for a stream, whose documents may be millions.
#' @param threads Number of threads, or `NULL` for the default (see
#'   [lda_online()]).
#' @param verbose Whether to show a progress bar (documents done, rate and
#'   time left) through R's messages; by default in interactive sessions
#'   only. [suppressMessages()] silences it.
#' @param checkpoint Path of an `.rds` file for checkpoints, or `NULL`.
#' @param checkpoint_every Minibatches between checkpoints.
#' @param evaluate_every,tol Scores of the model every `evaluate_every`
#'   passes of this call, kept in `trace`, and the relative change of the
#'   score below which the call stops, as in [lda_online()] (see its
#'   Convergence section); `trace` then counts this call's passes and
#'   updates. A checkpoint resumes with the scoring of the call that wrote
#'   it.
#' @return A fit of class `"lda_online"`, as from [lda_online()]: `gamma`,
#'   `doc_topic` and `doc_length` are those of `newdata`'s documents (or
#'   `NULL` when not kept). `updates` is the number of updates made in all;
#'   `history` has one row per call: the `call` (`"lda_online"` or
#'   `"lda_update"`), the `documents` and `words` of one pass, the `passes`,
#'   the `updates` made, the `total_docs` a minibatch was last scaled to and
#'   the number of `terms` afterwards.
#' @seealso [lda_online()]
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:200, ], k = 5, passes = 5, threads = 1)
#' fit$settings$schedule  # "batch" for so few documents
#' # The update goes on with the online schedule's step size (a message says so).
#' more <- lda_update(fit, brown_dtm[201:300, ], new_terms = "add", threads = 1)
#' more$history
#'
#' # The identity between a fit and an update:
#' A <- brown_dtm[1:100, ]
#' set.seed(2)
#' twice <- lda_online(A, k = 5, schedule = "online", passes = 2, threads = 1)
#' set.seed(2)
#' once <- lda_online(A, k = 5, schedule = "online", passes = 1, threads = 1)
#' again <- lda_update(once, A, total_docs = nrow(A), threads = 1)
#' identical(twice$lambda, again$lambda)
#' @export
lda_update <- function(fit, newdata, passes = 1,
                       batch_size = fit$settings$batch_size, tau0 = NULL,
                       kappa = NULL, total_docs = NULL,
                       new_terms = c("drop", "add"), keep_doc_topic = NULL,
                       threads = NULL, verbose = NULL, checkpoint = NULL,
                       checkpoint_every = 100, evaluate_every = NULL,
                       tol = NULL) {
  call <- match.call()
  check_fit(fit)
  if (missing(newdata)) {
    input_error("`newdata`, the documents to learn from, has no default: give it.")
  }
  source <- chunk_source(newdata, "newdata")
  resume <- fit$resume
  if (!is.null(resume)) {
    check_resume(fit, resume, source)
    check_resume_settings(
      list(passes = if (!missing(passes)) passes,
           batch_size = if (!missing(batch_size)) batch_size,
           tau0 = tau0, kappa = kappa, total_docs = total_docs,
           new_terms = if (!missing(new_terms)) new_terms,
           keep_doc_topic = keep_doc_topic),
      resume$opts, fit$settings)
  }
  args <- fit_call_args(passes, batch_size, tau0, kappa, total_docs,
                        keep_doc_topic, threads, verbose, checkpoint,
                        checkpoint_every, source, evaluate_every, tol)
  opts <- if (!is.null(resume)) {
    resume$opts
  } else {
    learn_options(args$passes, args$batch_size, args, new_terms, source,
                  pending = NULL)
  }
  if (is.null(resume)) {
    fit$settings <- update_step_size(fit, args$tau0, args$kappa)
    if (source$kind != "data") {
      # kappa is the fit's or the one given; "online" only names it so.
      check_stream_step_size(source, "online", fit$settings$kappa)
    }
  }
  # Said once the call's own arguments have passed their checks.
  fit <- as_variational_fit(fit)
  fit$resume <- NULL
  learn(fit, source, opts, args, call, "lda_update", resume)
}

# A checkpoint goes on with the settings of the call that wrote it: a
# setting `given` (NULL when left out) other than that one is refused, as it
# would otherwise be left out in silence.
check_resume_settings <- function(given, opts, settings) {
  recorded <- c(opts[c("passes", "batch_size", "total_docs", "new_terms",
                       "keep_doc_topic")], settings[c("tau0", "kappa")])
  for (name in names(given)) {
    value <- given[[name]]
    if (is.null(value) || isTRUE(all.equal(value, recorded[[name]]))) next
    input_error(
      "`%s` = %s was given, but a checkpoint goes on with the settings of the call that wrote it (`%s` = %s): leave `%s` out to resume it.",
      name, shown_value(value), name, shown_value(recorded[[name]]), name
    )
  }
  invisible()
}

# The step size an update goes on with: the given tau0 and kappa, else the
# fit's, except that a fit of step size 1 (kappa = 0, the batch schedule)
# goes on with the online schedule's, which keep what it learnt.
update_step_size <- function(fit, tau0, kappa) {
  settings <- fit$settings
  if (is.null(settings$schedule)) settings$schedule <- "online"
  if (isTRUE(settings$kappa == 0) && is.null(tau0) && is.null(kappa)) {
    online <- schedule_defaults("online", NA)
    tau0 <- online$tau0
    kappa <- online$kappa
    message(sprintf(
      "The fit's step size is 1 (kappa = 0%s), which would replace its topics by the new documents' alone: the update goes on with the online schedule's tau0 = %g and kappa = %g from update %s.",
      if (identical(settings$schedule, "batch")) ", the batch schedule" else "",
      tau0, kappa, format_count(fit$updates + 1)
    ))
  }
  if (!is.null(tau0) || !is.null(kappa)) {
    if (!is.null(tau0)) settings$tau0 <- tau0
    if (!is.null(kappa)) settings$kappa <- kappa
    check_step_size(settings$tau0, settings$kappa)
    # A decaying step size is the online schedule's; kappa = 0 given keeps a
    # batch fit a batch fit.
    if (isTRUE(settings$kappa > 0)) settings$schedule <- "online"
  }
  settings
}

# The settings lda_online() and lda_update() share, checked in one place;
# each error names the argument. passes, batch_size, tau0 and kappa may be
# NULL (the schedule's or the fit's); a NULL keep_doc_topic becomes TRUE for
# one matrix of documents and FALSE for a stream. Returns them checked and
# converted, with threads, verbose, checkpoint and checkpoint_every.
fit_call_args <- function(passes, batch_size, tau0, kappa, total_docs,
                          keep_doc_topic, threads, verbose, checkpoint,
                          checkpoint_every, source, evaluate_every = NULL,
                          tol = NULL) {
  if (!is.null(passes)) passes <- whole_number_arg(passes, "passes")
  if (!is.null(batch_size)) batch_size <- whole_number_arg(batch_size, "batch_size")
  if (!is.null(tau0)) tau0 <- non_negative_arg(tau0, "tau0")
  if (!is.null(kappa)) kappa <- non_negative_arg(kappa, "kappa")
  if (!is.null(total_docs)) {
    if (!is_number(total_docs) || total_docs < 1) {
      input_error("`total_docs` must be a single number of at least 1, or NULL, not %s.",
                  shown_value(total_docs))
    }
    total_docs <- as.double(total_docs)
  }
  if (is.null(keep_doc_topic)) {
    keep_doc_topic <- source$kind == "data"
  } else if (!is.logical(keep_doc_topic) || length(keep_doc_topic) != 1L ||
             is.na(keep_doc_topic)) {
    input_error("`keep_doc_topic` must be TRUE, FALSE or NULL, not %s.",
                shown_value(keep_doc_topic))
  }
  list(passes = passes, batch_size = batch_size, tau0 = tau0, kappa = kappa,
       total_docs = total_docs, keep_doc_topic = keep_doc_topic,
       threads = threads_arg(threads), verbose = verbose_arg(verbose),
       checkpoint = checkpoint_arg(checkpoint, source),
       checkpoint_every = whole_number_arg(checkpoint_every, "checkpoint_every"),
       evaluate = evaluation_args(evaluate_every, tol, source))
}

# evaluate_every (NULL, or passes between two scores of the model) and tol
# (NULL, or the relative change of the score below which the fit stops),
# checked. The score is that of the documents in memory: a stream, read a
# chunk at a time, is not scored.
evaluation_args <- function(evaluate_every, tol, source) {
  if (is.null(evaluate_every)) {
    if (!is.null(tol)) {
      input_error("`tol` = %s needs `evaluate_every`, the passes between two scores whose change it compares: give `evaluate_every` too, or leave `tol` out.",
                  shown_value(tol))
    }
    return(NULL)
  }
  evaluate_every <- whole_number_arg(evaluate_every, "evaluate_every")
  if (!is.null(tol)) tol <- positive_arg(tol, "tol")
  if (source$kind != "data") {
    input_error("`evaluate_every` scores the documents held in memory, but `%s` is a stream: bind its chunks into one matrix, or leave `evaluate_every` out.",
                source$arg)
  }
  list(every = evaluate_every, tol = tol)
}

# How learn() visits the data: passes and batch_size (whole numbers),
# the checked total_docs and keep_doc_topic of `args` (fit_call_args()),
# new_terms ("drop" or "add") and the terms to draw before the first chunk.
learn_options <- function(passes, batch_size, args, new_terms, source,
                          pending) {
  list(
    passes = whole_number_arg(passes, "passes"),
    batch_size = whole_number_arg(batch_size, "batch_size"),
    total_docs = args$total_docs,
    new_terms = choice_arg(new_terms, c("drop", "add"), "new_terms"),
    keep_doc_topic = args$keep_doc_topic,
    pending = pending,
    evaluate = args$evaluate
  )
}
