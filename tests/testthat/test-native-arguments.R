# The native entry points other than the registered routine refuse what the
# R interface refuses, naming the argument, before anything is drawn; and
# they hold every R value they make across R's allocations (gctorture).

nan_at <- function(m, i, value) {
  m[i] <- value
  m
}

# entry, the arguments changed, and the argument the error must name.
hostile_native_cases <- function() {
  calls <- native_entry_calls()
  lambda <- calls$lda_fit_from_lambda$state$lambda
  gamma <- matrix(1, 10, 2)
  case <- function(entry, named, ...) list(entry = entry, named = named, changes = list(...))
  # A setting of lda_fit() changed in its settings list.
  fit_case <- function(named, ..., entry = "lda_fit") {
    start <- calls[[entry]]$settings
    changes <- list(...)
    start[names(changes)] <- changes
    list(entry = entry, named = named, changes = list(settings = start))
  }
  list(
    fit_case("kappa", kappa = NaN),
    fit_case("tau0", tau0 = Inf),
    fit_case("alpha", alpha = -Inf),
    fit_case("eta", eta = NA_real_),
    fit_case("max_iter", max_iter = NA_integer_),
    fit_case("num_topics", num_topics = NA_integer_),
    fit_case("batch_size", batch_size = 0L),
    fit_case("passes", passes = NA_integer_),
    fit_case("passes", passes = -1L),
    fit_case("threads", threads = 0L),
    fit_case("seed", seed = NaN),
    fit_case("seed", seed = -0.5),
    fit_case("seed", seed = 1.5),
    fit_case("total_docs", total_docs = NaN),
    fit_case("total_docs", total_docs = 0.5),
    fit_case("first_batch", first_batch = -1L),
    fit_case("callback_every", callback_every = NA_integer_),
    fit_case("gamma", gamma = nan_at(gamma, 7, -1)),
    fit_case("gamma", gamma = nan_at(gamma, 20, NaN)),
    fit_case("gamma", gamma = matrix(1, 9, 2)),
    case("lda_fit", "\"kappa\"", settings = calls$lda_fit$settings[-6]),
    fit_case("num_topics", num_topics = 3L, entry = "lda_fit_from_lambda"),
    fit_case("kappa", kappa = NaN, entry = "lda_fit_from_lambda"),
    case("lda_fit", "num_terms", num_terms = -1L),
    case("lda_fit", "doc_start", doc_start = c(0L, 3L, 2L, rep(21L, 8))),
    case("lda_fit", "doc_start", doc_start = 1L + calls$lda_fit$doc_start),
    case("lda_fit", "counts", counts = -calls$lda_fit$counts),
    case("lda_fit", "same length", counts = calls$lda_fit$counts[-1]),
    case("lda_fit", "callback", callback = "f"),
    fit_case("settings$method", method = NA_character_),
    fit_case("settings$method", method = c("cvb0", "vb")),
    fit_case("settings$method", method = "gibbs", entry = "lda_fit_collapsed"),
    case("lda_fit_collapsed", "term_ids", term_ids = replace(calls$lda_fit$term_ids, 4, 8L)),
    case("lda_fit_collapsed", "new model only", state = list(lambda = lambda, updates = 3L)),
    case("lda_fit_from_lambda", "lambda", state = list(lambda = nan_at(lambda, 3, NaN), updates = 3L)),
    case("lda_fit_from_lambda", "lambda", state = list(lambda = nan_at(lambda, 16, -0.5), updates = 3L)),
    case("lda_fit_from_lambda", "lambda", state = list(lambda = nan_at(lambda, 1, Inf), updates = 3L)),
    case("lda_fit_from_lambda", "num_terms", num_terms = 7L),
    case("lda_fit_from_lambda", "update count", state = list(lambda = lambda, updates = -1L)),
    case("lda_fit_from_lambda", "\"updates\"", state = list(lambda = lambda)),
    case("lda_infer", "alpha", alpha = NaN),
    case("lda_infer", "alpha", alpha = -1),
    case("lda_infer", "max_iter", max_iter = NA_integer_),
    case("lda_infer", "max_iter", max_iter = 0L),
    case("lda_infer", "lambda", lambda = nan_at(lambda, 2, NaN)),
    case("lda_infer", "lambda", lambda = nan_at(lambda, 5, -1)),
    case("lda_infer", "lambda", lambda = lambda[0, , drop = FALSE]),
    case("lda_infer", "threads", threads = NA_integer_),
    case("lda_complete", "alpha", alpha = Inf),
    case("lda_complete", "max_iter", max_iter = -3L),
    case("lda_complete", "lambda", lambda = nan_at(lambda, 4, -Inf)),
    case("lda_complete", "threads", threads = -1L),
    case("completion_split_routine", "threads", threads = NA_integer_),
    case("completion_split_routine", "block_words", block_words = NaN)
  )
}

test_that("the native entry points refuse settings, seeds, lambda and gamma outside R's ranges, before any draw", {
  calls <- native_entry_calls()
  for (hostile in hostile_native_cases()) {
    args <- do.call(with_args, c(list(calls[[hostile$entry]]), hostile$changes))
    info <- paste(hostile$entry, names(hostile$changes),
                  vapply(hostile$changes, function(v) paste(format(v), collapse = " ")[1], ""),
                  collapse = ", ")
    set.seed(11)
    before <- .Random.seed
    seen <- error_and_console(call_native_entry(hostile$entry, args))
    expect_s3_class(seen$error, "std::invalid_argument")
    expect_match(conditionMessage(seen$error), hostile$named, fixed = TRUE, info = info)
    expect_identical(.Random.seed, before, info = info)
  }
  # The ordinary calls succeed, so each refusal is the changed argument's.
  for (entry in names(calls)) {
    expect_no_error(call_native_entry(entry, calls[[entry]]), message = entry)
  }
})

test_that("every native entry point gives the same result under gctorture", {
  skip_on_cran()
  # Arguments of another type than the entry wants (doubles for whole
  # numbers, integers for reals), so that each conversion allocates and a
  # value made before it and left unprotected is collected.
  # Complex numbers without imaginary parts convert to reals. Two ways:
  # every scalar retyped, or the real ones only.
  retyped <- function(args, whole_numbers = TRUE) {
    lapply(args, function(a) {
      if (is.list(a)) retyped(a, whole_numbers)  # lda_fit()'s settings and state
      else if (!is.numeric(a) || length(a) != 1L || is.na(a)) a
      else if (is.integer(a)) if (whole_numbers) as.double(a) else a
      else if (a == round(a) && whole_numbers) as.integer(a)
      else as.complex(a)
    })
  }
  calls <- native_entry_calls()
  calls$topic_coherence_routine <- NULL  # takes exact types only, converts nothing
  calls$lda_fit_from_lambda$callback <- function(...) NULL
  calls$lda_fit_from_lambda$settings$callback_every <- 1L
  for (entry in names(calls)) for (whole_numbers in c(TRUE, FALSE)) {
    args <- retyped(calls[[entry]], whole_numbers)
    set.seed(3)
    plain <- call_native_entry(entry, args)
    for (round in 1:5) {
      set.seed(3)
      gctorture(TRUE)
      tortured <- tryCatch(call_native_entry(entry, args), error = identity)
      gctorture(FALSE)
      expect_identical(tortured, plain, info = paste(entry, whole_numbers, "round", round))
    }
  }
})
