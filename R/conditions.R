# The conditions the package signals, built in this file only, so that every
# class is made the same way everywhere: call = NULL (the message names the
# argument; the internal function that noticed the fault would say nothing
# to the user), and a message that says what is wrong and what to change.
# Three signals are R's plain ones, of no class of the package, made where
# they arise: coherence()'s warning about top terms that occur in no
# document of `x` (coherence.R), lda_update()'s message that a fit of step
# size 1 goes on with the online schedule (lda_update.R), and a stream's
# message counting the words of terms the model does not know (stream.R).
#
# Errors
#   borvik_tane_input_error        an argument the call cannot take: its
#                                  type, value or range, a corpus or a table
#                                  that cannot be read, or work that would
#                                  need more memory than the process may
#                                  take. The classes below it are kinds of
#                                  it, so a handler of input errors catches
#                                  them all:
#     borvik_tane_damaged_fit      a fit whose parts do not agree (edited by
#                                  hand, or read back damaged)
#     borvik_tane_no_doc_topic     the documents' topics asked of a fit that
#                                  kept none, or of a checkpoint that has not
#                                  reached some of its documents yet
#     borvik_tane_no_bound         logLik() without `newdata` of a fit that
#                                  holds no bound of its training documents
#     borvik_tane_checkpoint_error a checkpoint that cannot be resumed as it
#                                  stands (edited, damaged, or given with
#                                  another stream than its own)
#   borvik_tane_checkpoint_error   (alone, not an input error) a checkpoint
#                                  that could not be moved into place;
#                                  caught by the fit and turned into
#                                  borvik_tane_checkpoint_warning
#   borvik_tane_memory_error,      a fit that ran out of memory after part of
#   borvik_tane_error              its work: the work so far is the error's
#                                  `fit`, a checkpoint lda_update() resumes
#   borvik_tane_missing_package    an optional package a function needs is
#                                  not installed
# Errors of the native code reach R as c(<C++ exception type>, "C++Error",
# "error", "condition") (std::invalid_argument for a bad argument,
# std::bad_alloc for a failed allocation); an interrupt arrives as R's own
# "interrupt".
#
# Warnings
#   borvik_tane_warning            the package's warnings; alone, a fit's
#                                  schedule made too few updates or left
#                                  dead topics. Kinds of it:
#     borvik_tane_checkpoint_warning  a checkpoint could not be written; the
#                                     fit goes on and is returned
#     borvik_tane_unknown_terms       documents of predict() with no word of
#                                     the fit's terms
#     borvik_tane_unknown_pairs       (document, term) pairs augment() cannot
#                                     place, which get NA
#     borvik_tane_unknown_seed_words  seed words that are not among the
#                                     fit's terms (their `words`)
#   borvik_tane_unused_argument    extra arguments a method disregards (not
#                                  a borvik_tane_warning)
#
# Messages
#   borvik_tane_message            the package's messages. Kinds of it:
#     borvik_tane_topics_left_out  plot() drew only the first 12 topics
#     borvik_tane_method_chosen    (with verbose) the method lda_online()'s
#                                  method = "auto" chose, and why
#   borvik_tane_unknown_terms      (a message, not a borvik_tane_message) the
#                                  share of the words of `newdata` that a
#                                  score leaves out as of unknown terms

# Errors ---------------------------------------------------------------------

input_error <- function(format, ...) {
  stop(errorCondition(sprintf(format, ...),
                      class = "borvik_tane_input_error", call = NULL))
}

# An input error of a more specific kind (`class`), which handlers of input
# errors still catch.
classed_input_error <- function(class, format, ...) {
  stop(errorCondition(sprintf(format, ...),
                      class = c(class, "borvik_tane_input_error"), call = NULL))
}

# A fit that is not whole: `damage` says what is wrong with it.
damaged_fit_error <- function(arg, damage) {
  classed_input_error(
    "borvik_tane_damaged_fit",
    "`%s` must be a fit from lda_online() or lda_update(), or a checkpoint of one, but this one is damaged: %s.",
    arg, damage
  )
}

# The documents' topics asked for by `what` of a fit that kept none.
no_doc_topic_error <- function(what) {
  classed_input_error(
    "borvik_tane_no_doc_topic",
    "%s needs the documents' topics, but the fit kept no document topics (a stream is fitted without them by default): fit with keep_doc_topic = TRUE, or give the documents as `newdata` to infer their topics.",
    what
  )
}

# The documents' topics asked for by `what` of a checkpoint whose pass has
# not reached `unreached` of its `documents` documents yet.
unreached_doc_topic_error <- function(what, unreached, documents) {
  classed_input_error(
    "borvik_tane_no_doc_topic",
    "%s needs the documents' topics, but the fit is a checkpoint from before its fit reached %d of its %d documents, whose topics are not known: resume it with lda_update() first, or give the documents as `newdata` to infer their topics.",
    what, unreached, documents
  )
}

# logLik() without `newdata` of a fit that holds no bound of its own.
no_bound_error <- function() {
  classed_input_error(
    "borvik_tane_no_bound",
    "This fit does not hold the bound of its training documents (a fit from a stream or from lda_update() does not keep them, nor one whose bound could not be computed when it was made): give the documents, logLik(fit, newdata = x)."
  )
}

# A checkpoint that cannot be resumed as it stands (edited, damaged, or
# given with another stream than the one it was written for): an input
# error of its own class.
checkpoint_error <- function(format, ...) {
  classed_input_error("borvik_tane_checkpoint_error", format, ...)
}

# A checkpoint written to a temporary file that could not be renamed to
# `path`.
checkpoint_move_error <- function(path) {
  stop(errorCondition(
    sprintf("The checkpoint could not be moved into place at \"%s\".", path),
    class = "borvik_tane_checkpoint_error", call = NULL
  ))
}

# A fit that ran out of memory after part of its work: the work so far
# goes with the error as `fit` (a checkpoint lda_update() resumes).
kept_work_error <- function(message, fit) {
  stop(errorCondition(message, fit = fit,
                      class = c("borvik_tane_memory_error", "borvik_tane_error"),
                      call = NULL))
}

# `what` needs `package`, which is not installed.
missing_package_error <- function(package, what) {
  stop(errorCondition(
    sprintf("%s needs the %s package, which is not installed: install it with install.packages(\"%s\").",
            what, package, package),
    class = "borvik_tane_missing_package", call = NULL
  ))
}

# Warnings -------------------------------------------------------------------

# A warning of the package, of class `class` besides the package's own, so
# that it can be silenced alone.
package_warning <- function(class, format, ...) {
  warning(warningCondition(sprintf(format, ...),
                           class = c(class, "borvik_tane_warning"), call = NULL))
}

# Seed words that are not among the fit's terms; `words` carries them.
unknown_seed_words_warning <- function(unknown) {
  one <- length(unknown) == 1L
  warning(warningCondition(
    sprintf("%d seed word%s %s not among the terms of `x` and %s no effect: %s.",
            length(unknown), if (one) "" else "s", if (one) "is" else "are",
            if (one) "has" else "have",
            paste0("\"", unknown, "\"", collapse = ", ")),
    class = c("borvik_tane_unknown_seed_words", "borvik_tane_warning"),
    words = unknown, call = NULL
  ))
}

schedule_warning <- function(format, ...) {
  warning(warningCondition(sprintf(format, ...), class = "borvik_tane_warning",
                           call = NULL))
}

# Extra arguments a method disregards; `message` names them.
unused_argument_warning <- function(message) {
  warning(warningCondition(message, class = "borvik_tane_unused_argument",
                           call = NULL))
}

# Messages -------------------------------------------------------------------

# A message of the package, of class `class` besides the package's own.
package_message <- function(class, format, ...) {
  message(structure(
    class = c(class, "borvik_tane_message", "message", "condition"),
    list(message = paste0(sprintf(format, ...), "\n"), call = NULL)
  ))
}

# The share of the words of a score's documents that are of terms the fit
# does not know (left out of the score).
unknown_words_message <- function(format, ...) {
  message(structure(
    class = c("borvik_tane_unknown_terms", "message", "condition"),
    list(message = sprintf(format, ...), call = NULL)
  ))
}
