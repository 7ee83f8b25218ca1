# The one check of a fit object, made by every function that takes a fit
# (the methods, the scores, the exports and lda_update()), so that a fit
# edited by hand or read back damaged is refused the same way everywhere,
# naming what is damaged, before any of it reaches a result or native code.
#
# It is made once per call: it reads the topics x terms matrices a few times
# without copying them (min(), max() and rowSums()), compares `topic_word`
# with `lambda` on a fixed sample of columns, and reads everything else once:
# about 0.2 s for 100 topics over 200,000 terms.

check_fit <- function(fit, arg = "fit") {
  if (!inherits(fit, "lda_online") || !is.list(fit)) {
    input_error("`%s` must be a fit from lda_online() or lda_update(), or a checkpoint of one, not %s.",
                arg, shown_value(fit))
  }
  damage <- fit_damage(fit)
  if (!is.na(damage)) {
    damaged_fit_error(arg, damage)
  }
  invisible(fit)
}

# The documents' topics a fit kept, for `what` that reads them: refused
# when it kept none, and for a checkpoint whose pass has not reached some of
# its documents yet (their rows are not topic proportions yet: NaN).
kept_doc_topic <- function(fit, what) {
  doc_topic <- fit$doc_topic
  if (is.null(doc_topic)) no_doc_topic_error(what)
  if (!is.null(fit$resume) && anyNA(doc_topic)) {
    unreached_doc_topic_error(what, sum(!stats::complete.cases(doc_topic)),
                              nrow(doc_topic))
  }
  doc_topic
}

# What is wrong with an object of class lda_online, or NA. The checks run in
# order, each assuming the ones before it passed.
fit_damage <- function(fit) {
  lambda <- fit$lambda
  if (!is.matrix(lambda) || !is.double(lambda)) {
    return("its `lambda` is not a numeric matrix")
  }
  damage <- settings_damage(fit$settings, nrow(lambda))
  if (!is.na(damage)) return(damage)
  damage <- lambda_damage(lambda, !is.null(fit$resume))
  if (!is.na(damage)) return(damage)
  if (!topic_word_matches(fit$topic_word, lambda)) {
    return("its `topic_word` does not match its `lambda` (each row must be that row of `lambda` scaled to sum to 1)")
  }
  if (!is_count(fit$updates)) {
    return(sprintf("its `updates` must be a whole number of at least 0, not %s",
                   shown_value(fit$updates)))
  }
  frequency <- fit$term_frequency
  if (!is.numeric(frequency) || length(frequency) != ncol(lambda) ||
      anyNA(frequency) || any(frequency < 0)) {
    return("its `term_frequency` does not match its `lambda` (one count of at least 0 per term)")
  }
  if (!documents_match(fit, nrow(lambda), !is.null(fit$resume))) {
    return("its `gamma`, `doc_topic` and `doc_length` do not match one another or its topics (all NULL, or one row and one length per document, with positive topic parameters and named documents)")
  }
  history <- fit$history
  if (!is.null(history) &&
      (!is.data.frame(history) || nrow(history) == 0L ||
       !all(c("documents", "words", "updates") %in% names(history)) ||
       !isTRUE(all.equal(sum(history$updates), as.double(fit$updates))))) {
    return("its `history` does not add up to its `updates` (one row per call, whose `updates` add up to the fit's)")
  }
  if (!is.null(history) &&
      !all(vapply(c(history$documents, history$words), is_non_negative, logical(1)))) {
    return("its `history` does not count its documents and words (a number of at least 0 for each call)")
  }
  NA_character_
}

# The settings every function reads, for a fit of `k` topics.
settings_damage <- function(settings, k) {
  # A number equal to the row count: as.integer() alone would take "3" or
  # 3.5 for 3.
  if (!is.list(settings) || !is_number(settings$k) || settings$k != k) {
    return("its `settings` do not match its `lambda` (`settings$k` must be its number of rows)")
  }
  numbers <- c("passes", "batch_size", "max_iter", "tau0", "kappa", "eta")
  lacking <- numbers[!vapply(settings[numbers], is_number, logical(1))]
  if (length(lacking) > 0L) {
    return(sprintf("its `settings` lack a number for %s",
                   paste0("`", lacking, "`", collapse = ", ")))
  }
  for (name in c("passes", "batch_size", "max_iter")) {
    value <- settings[[name]]
    if (value != round(value) || value < 1 || value > .Machine$integer.max) {
      return(sprintf("its `settings$%s` must be a whole number of at least 1, not %s",
                     name, format(value)))
    }
  }
  for (name in c("tau0", "kappa")) {
    if (settings[[name]] < 0) {
      return(sprintf("its `settings$%s` must be at least 0, not %s", name,
                     format(settings[[name]])))
    }
  }
  # As lda_online() refuses them: below the smallest normal double the
  # digamma function of the fit overflows.
  if (!is.numeric(settings$alpha) || !length(settings$alpha) %in% c(1L, k) ||
      !all(is.finite(settings$alpha))) {
    return(sprintf("its `settings` lack a number for `alpha` (one, or one per topic)"))
  }
  for (name in c("eta", "alpha")) {
    if (min(settings[[name]]) < .Machine$double.xmin) {
      return(sprintf("its `settings$%s` must be at least the smallest normal double (%s), not %s",
                     name, format(.Machine$double.xmin), format(min(settings[[name]]))))
    }
  }
  damage <- prior_damage(settings, k)
  if (!is.na(damage)) return(damage)
  schedule <- settings$schedule
  if (!is.null(schedule) && !(identical(schedule, "online") || identical(schedule, "batch"))) {
    return(sprintf("its `settings$schedule` must be \"online\" or \"batch\", not %s",
                   shown_value(schedule)))
  }
  method <- settings$method
  if (!is.null(method) && !(identical(method, "vb") || identical(method, "cvb0"))) {
    return(sprintf("its `settings$method` must be \"vb\" or \"cvb0\", not %s",
                   shown_value(method)))
  }
  NA_character_
}

# The method that made a fit: its settings' (lda_online() records "vb" or
# "cvb0"); a fit without one, made before fits recorded it, is variational.
fit_method <- function(settings) {
  if (is.null(settings$method)) "vb" else settings$method
}

# The terms and values of lambda. A checkpoint of a stream from before its
# first chunk (`resumable`) has no terms yet.
lambda_damage <- function(lambda, resumable) {
  if (ncol(lambda) == 0L) {
    return(if (resumable) NA_character_ else "its `lambda` has no terms")
  }
  names <- colnames(lambda)
  if (is.null(names)) return("its `lambda` has no term names")
  if (anyNA(names) || anyDuplicated(names) > 0L || !all(nzchar(names))) {
    return("the term names of its `lambda` are missing or repeated")
  }
  values <- value_range(lambda)
  if (!all(is.finite(values)) || values[1L] <= 0) {
    return("its `lambda` has values that are not finite and positive")
  }
  NA_character_
}

# Whether topic_word is lambda with rows scaled to sum to 1: the shape and
# names, the row sums, and the ratio on up to 64 columns spread evenly.
topic_word_matches <- function(topic_word, lambda) {
  if (!is.matrix(topic_word) || !is.double(topic_word) ||
      !identical(dim(topic_word), dim(lambda)) ||
      !identical(dimnames(topic_word), dimnames(lambda))) {
    return(FALSE)
  }
  if (ncol(lambda) == 0L) return(TRUE)
  if (!isTRUE(all(abs(rowSums(topic_word) - 1) < 1e-6))) return(FALSE)
  columns <- unique(round(seq(1, ncol(lambda), length.out = min(ncol(lambda), 64L))))
  expected <- lambda[, columns, drop = FALSE] / rowSums(lambda)
  isTRUE(all.equal(topic_word[, columns, drop = FALSE], expected,
                   tolerance = 1e-8, check.attributes = FALSE))
}

# The kept documents: none (gamma, doc_topic and doc_length all NULL), or
# named rows of positive topic parameters, their proportions and lengths.
# A checkpoint (`resumable`) may hold rows its pass has not reached yet,
# which lda_update() draws anew: only their shape and names are checked.
documents_match <- function(fit, k, resumable) {
  gamma <- fit$gamma
  if (is.null(gamma)) {
    return(is.null(fit$doc_topic) && is.null(fit$doc_length))
  }
  doc_topic <- fit$doc_topic
  if (!is.matrix(gamma) || !is.double(gamma) || ncol(gamma) != k ||
      !is.matrix(doc_topic) || !identical(dim(doc_topic), dim(gamma)) ||
      !is.numeric(fit$doc_length) || length(fit$doc_length) != nrow(gamma)) {
    return(FALSE)
  }
  if (nrow(gamma) == 0L) return(TRUE)
  # Repeated names are allowed here (chunks of a stream may repeat them);
  # augment(), which matches documents by name, refuses them.
  names <- rownames(gamma)
  if (is.null(names) || anyNA(names)) return(FALSE)
  if (resumable) return(TRUE)
  values <- value_range(gamma)
  all(is.finite(values)) && values[1L] > 0 &&
    !anyNA(doc_topic) && all(abs(rowSums(doc_topic) - 1) < 1e-6) &&
    !anyNA(fit$doc_length) && all(fit$doc_length >= 0)
}

# The smallest and largest value, NaN if any is NaN: min() and max() read a
# matrix in place, where range() would copy it first.
value_range <- function(x) {
  c(min(x), max(x))
}
