# The Dirichlet priors of a fit in their R forms: reading lda_online()'s
# `alpha`, `eta`, `seed_words` and `seed_weight`, the forms the native fit
# takes, and what a fit keeps of them.
#
# A fit's settings hold:
# - `alpha`: one number (a symmetric prior) or k numbers, the values in use
#   at the end of the fit (learned ones under "auto");
# - `eta`: one number, the topic-word prior of every element, or, with
#   `eta_prior`, the value a term new to the fit gets;
# - `eta_prior`: NULL, or the k x terms matrix of the prior element by
#   element (a vector over terms, a matrix, or seed words), its columns
#   named by the terms; a term it lacks has eta's value;
# - `learn_alpha`, `learn_eta`: whether the fit learns them (empirical
#   Bayes: a Newton step after every minibatch, or for method "cvb0"
#   fixed-point steps between sweeps, see collapsed_learning);
#   lda_update() goes on learning them. Absent means FALSE.

# alpha: a number above 0, k of them, or "auto" (learned, starting from
# `start` for every topic). Returns list(value, learn).
alpha_arg <- function(alpha, k, start = 1 / k) {
  if (identical(alpha, "auto")) {
    return(list(value = start, learn = TRUE))
  }
  if (length(alpha) == 1L) {
    return(list(value = positive_arg(alpha, "alpha"), learn = FALSE))
  }
  prior_values(alpha, "alpha", k,
               sprintf("a single number, %d numbers (one per topic) or \"auto\"", k))
  list(value = as.double(alpha), learn = FALSE)
}

# eta: a number above 0, a vector over the terms, a k x terms matrix (dense
# or from the Matrix package), or "auto" (one learned value, from `start`).
# Returns list(value = the scalar, matrix = NULL or k x terms, learn).
eta_arg <- function(eta, k, terms, start = 1 / k) {
  n_terms <- length(terms)
  if (identical(eta, "auto")) {
    return(list(value = start, matrix = NULL, learn = TRUE))
  }
  if (is.matrix(eta) || inherits(eta, "Matrix")) {
    if (!identical(dim(eta), c(as.integer(k), n_terms))) {
      input_error("`eta` as a matrix must be k x terms (%d x %d), not %d x %d.",
                  as.integer(k), n_terms, nrow(eta), ncol(eta))
    }
    eta <- as.matrix(eta)
    if (!is.null(colnames(eta)) && !identical(colnames(eta), terms)) {
      input_error("The column names of `eta` must be the terms of `x`, in the same order.")
    }
    prior_values(as.vector(eta), "eta", length(eta), "a k x terms matrix")
    eta <- matrix(as.double(eta), k, n_terms, dimnames = list(NULL, terms))
    return(list(value = mean(eta), matrix = eta, learn = FALSE))
  }
  if (length(eta) == 1L) {
    return(list(value = positive_arg(eta, "eta"), matrix = NULL, learn = FALSE))
  }
  prior_values(eta, "eta", n_terms,
               sprintf("a single number, %d numbers (one per term), a k x terms matrix or \"auto\"", n_terms))
  if (!is.null(names(eta)) && !identical(names(eta), terms)) {
    input_error("The names of `eta` must be the terms of `x`, in the same order.")
  }
  list(value = mean(eta), learn = FALSE,
       matrix = matrix(as.double(eta), k, n_terms, byrow = TRUE,
                       dimnames = list(NULL, terms)))
}

# A prior's values: numeric, of the length asked, finite and above 0
# (check_priors() refuses values below the smallest normal double).
prior_values <- function(value, name, length, forms) {
  if (!is.numeric(value) || !length(value) %in% length) {
    input_error("`%s` must be %s, not %s.", name, forms, shown_value(value))
  }
  bad <- !is.finite(value) | value <= 0
  if (any(bad)) {
    input_error("`%s` must hold finite numbers above 0, but %d of its values are not (the first is %s).",
                name, sum(bad), format(value[bad][1L]))
  }
}

# seed_words: NULL or a named list of character vectors, one per seeded
# topic, at most k of them. Returns NULL or list(labels, topic, term), the
# 1-based (topic, term) pairs of the seed words found among `terms`. Words
# not among the terms are reported with a warning of class
# "borvik_tane_unknown_seed_words" naming them.
seed_words_arg <- function(seed_words, k, terms) {
  if (is.null(seed_words)) return(NULL)
  labels <- names(seed_words)
  if (!is.list(seed_words) || length(seed_words) == 0L || is.null(labels) ||
      anyNA(labels) || !all(nzchar(labels)) || anyDuplicated(labels) > 0L ||
      !all(vapply(seed_words, is.character, logical(1)))) {
    input_error("`seed_words` must be a list of character vectors named by distinct topic labels, for example list(economy = c(\"tax\", \"budget\")), or NULL.")
  }
  if (length(seed_words) > k) {
    input_error("`seed_words` seeds %d topics, more than the `k` = %d of the fit: give `k` of at least %d.",
                length(seed_words), as.integer(k), length(seed_words))
  }
  # An unseeded topic j keeps its name topic<j>.
  number <- suppressWarnings(as.numeric(sub("^topic([0-9]+)$", "\\1", labels)))
  clash <- labels[grepl("^topic[0-9]+$", labels) & number > length(labels) &
                    number <= k]
  if (length(clash) > 0L) {
    input_error("The `seed_words` label \"%s\" is the name of an unseeded topic: use another label.",
                clash[1L])
  }
  topic <- rep(seq_along(seed_words), lengths(seed_words))
  words <- unlist(seed_words, use.names = FALSE)
  term <- match(words, terms)
  missing <- is.na(term)
  if (any(missing)) {
    unknown <- unique(words[missing])
    unknown_seed_words_warning(unknown)
  }
  list(labels = labels, topic = topic[!missing], term = term[!missing])
}

# The settings' prior fields from lda_online()'s arguments, for a fit of k
# topics over `terms` (NULL for a stream, whose terms are not known yet:
# only a scalar or learned eta and no seed words then). `auto_start`: NULL
# (learned priors start from 1/k) or list(alpha, eta), where they start.
# Returns list(settings = the fields, topics = the topic names, NULL for
# the default ones).
prior_settings <- function(alpha, eta, seed_words, seed_weight, k, terms,
                           auto_start = NULL) {
  if (is.null(auto_start)) auto_start <- list(alpha = 1 / k, eta = 1 / k)
  a <- alpha_arg(alpha, k, auto_start$alpha)
  stream <- is.null(terms)
  if (stream && (!is.null(seed_words) || !(identical(eta, "auto") || length(eta) == 1L))) {
    input_error("A stream's terms are known only once it is read: give `eta` as a single number or \"auto\", and no `seed_words`, or fit a count matrix.")
  }
  e <- eta_arg(eta, k, if (stream) character() else terms,
               auto_start$eta)
  seeds <- if (!stream) seed_words_arg(seed_words, k, terms)
  topics <- NULL
  if (!is.null(seeds)) {
    if (e$learn) {
      input_error("`seed_words` raise eta for their words, so `eta` cannot be \"auto\" (one learned value) with them: give `eta` as a number.")
    }
    if (!is_number(seed_weight) || seed_weight <= 0) {
      input_error("`seed_weight` must be a single finite number above 0, not %s.",
                  shown_value(seed_weight))
    }
    if (is.null(e$matrix)) {
      e$matrix <- matrix(e$value, k, length(terms), dimnames = list(NULL, terms))
    }
    cells <- cbind(seeds$topic, seeds$term)
    e$matrix[cells] <- e$matrix[cells] + seed_weight
    topics <- c(seeds$labels, paste0("topic", seq_len(k))[-seq_along(seeds$labels)])
  }
  list(settings = list(alpha = a$value, eta = e$value, eta_prior = e$matrix,
                       learn_alpha = a$learn, learn_eta = e$learn,
                       seeds = if (!is.null(seeds)) {
                         data.frame(topic = seeds$topic, term = terms[seeds$term],
                                    stringsAsFactors = FALSE)
                       },
                       seed_weight = if (!is.null(seeds)) as.double(seed_weight)),
       topics = topics)
}

# The eta matrix for the terms `terms`, in their order: each term's column
# of the settings' eta_prior (matched by name), eta's value for a term it
# does not have; NULL without an eta_prior.
eta_for_terms <- function(settings, terms) {
  prior <- settings$eta_prior
  if (is.null(prior)) return(NULL)
  if (identical(colnames(prior), terms)) return(unname(prior))
  eta <- matrix(settings$eta, nrow(prior), length(terms))
  hit <- match(terms, colnames(prior))
  eta[, !is.na(hit)] <- prior[, hit[!is.na(hit)]]
  eta
}

# The settings' prior fields beside alpha and eta, those that differ from
# their absence: a fit of scalar priors keeps the settings it always had.
extra_prior_settings <- function(fields) {
  fields <- fields[setdiff(names(fields), c("alpha", "eta"))]
  fields[!vapply(fields, function(f) is.null(f) || isFALSE(f), logical(1))]
}

# What the native fit takes for the settings and a fit over `terms`: NULL
# for the scalar priors of old (the fit is then bit for bit the registered
# routine's), else list(alpha = k values, eta = NULL or the matrix,
# learn_alpha, learn_eta, start, and for a collapsed fit that learns, when
# it learns: learn_after, learn_every). A fit's first update (`fresh`) starts from
# lambda's draws plus the seed weight at every seed word, so that its first
# local step already sees the seeds: `start` holds those weights.
native_priors <- function(settings, terms, fresh = FALSE) {
  learn_alpha <- isTRUE(settings$learn_alpha)
  learn_eta <- isTRUE(settings$learn_eta)
  if (length(settings$alpha) == 1L && is.null(settings$eta_prior) &&
      !learn_alpha && !learn_eta) {
    return(NULL)
  }
  start <- NULL
  if (fresh && !is.null(settings$seeds)) {
    start <- matrix(0, settings$k, length(terms))
    cells <- cbind(settings$seeds$topic, match(settings$seeds$term, terms))
    cells <- cells[!is.na(cells[, 2L]), , drop = FALSE]
    start[cells] <- start[cells] + settings$seed_weight
  }
  priors <- list(alpha = rep_len(as.double(settings$alpha), settings$k),
                 eta = eta_for_terms(settings, terms),
                 learn_alpha = learn_alpha, learn_eta = learn_eta, start = start)
  if (identical(settings$method, "cvb0") && (learn_alpha || learn_eta)) {
    priors$learn_after <- collapsed_learning$after
    priors$learn_every <- collapsed_learning$every
  }
  priors
}

# The settings after a native fit: the learned priors.
learned_priors <- function(settings, fitted) {
  if (isTRUE(settings$learn_alpha)) settings$alpha <- fitted$alpha
  if (isTRUE(settings$learn_eta)) settings$eta <- fitted$eta
  settings
}

# The memory of the prior matrices a fit over n_terms terms holds beside
# the fit's own: the eta matrix in R, as the native entry reads it and in
# the native state, and a seeded fit's start in R and as read.
prior_bytes <- function(settings, n_terms) {
  matrices <- (if (is.null(settings$eta_prior)) 0 else 3) +
    (if (is.null(settings$seeds)) 0 else 2)
  8 * settings$k * n_terms * matrices
}

# Each topic's alpha, named by the topics.
fit_alpha <- function(fit) {
  stats::setNames(rep_len(fit$settings$alpha, nrow(fit$lambda)),
                  rownames(fit$lambda))
}

# The sum of each topic's eta over the fit's terms.
eta_row_sums <- function(fit) {
  eta <- eta_for_terms(fit$settings, colnames(fit$lambda))
  if (is.null(eta)) rep(ncol(fit$lambda) * fit$settings$eta, nrow(fit$lambda)) else rowSums(eta)
}

# The damage of a fit's prior settings for k topics, or NA (fit_check.R).
prior_damage <- function(settings, k) {
  eta <- settings$eta_prior
  if (!is.null(eta) && (!is.matrix(eta) || !is.double(eta) || nrow(eta) != k ||
                        is.null(colnames(eta)) || !all(is.finite(eta)) ||
                        any(eta < .Machine$double.xmin))) {
    return("its `settings$eta_prior` must be NULL or a topics x terms matrix of positive numbers with the terms as column names")
  }
  NA_character_
}

# A setting as print() shows it: a number to 4 digits, a per-topic alpha
# as its range.
shown_setting <- function(value) {
  if (is.numeric(value) && length(value) > 1L) {
    return(sprintf("%s to %s (per topic)", format(min(value), digits = 4),
                   format(max(value), digits = 4)))
  }
  format(value, digits = 4)
}
