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
  lambda <- calls$lda_continue$lambda
  gamma <- matrix(1, 10, 2)
  case <- function(entry, named, ...) list(entry = entry, named = named, changes = list(...))
  list(
    case("lda_online_threaded", "kappa", kappa = NaN),
    case("lda_online_threaded", "tau0", tau0 = Inf),
    case("lda_online_threaded", "alpha", alpha = -Inf),
    case("lda_online_threaded", "eta", eta = NA_real_),
    case("lda_online_threaded", "max_iter", max_iter = NA_integer_),
    case("lda_online_threaded", "num_topics", num_topics = NA_integer_),
    case("lda_continue", "kappa", kappa = NaN),
    case("lda_continue", "tau0", tau0 = -1),
    case("lda_continue", "alpha", alpha = -Inf),
    case("lda_continue", "alpha", alpha = 0),
    case("lda_continue", "eta", eta = NaN),
    case("lda_continue", "eta", eta = -0.1),
    case("lda_continue", "max_iter", max_iter = NA_integer_),
    case("lda_continue", "max_iter", max_iter = -1L),
    case("lda_continue", "batch_size", batch_size = 0L),
    case("lda_continue", "kappa", tau0 = 1e10, kappa = 100),  # step size 0
    case("lda_continue", "seed", seed = NaN),
    case("lda_continue", "seed", seed = -0.5),
    case("lda_continue", "seed", seed = 1.5),
    case("lda_continue", "lambda", lambda = nan_at(lambda, 3, NaN)),
    case("lda_continue", "lambda", lambda = nan_at(lambda, 16, -0.5)),
    case("lda_continue", "lambda", lambda = nan_at(lambda, 1, Inf)),
    case("lda_continue", "gamma", gamma = nan_at(gamma, 7, -1)),
    case("lda_continue", "gamma", gamma = nan_at(gamma, 20, NaN)),
    case("lda_continue", "gamma", gamma = matrix(1, 9, 2)),
    case("lda_continue", "total_docs", total_docs = NaN),
    case("lda_continue", "passes", passes = NA_integer_),
    case("lda_continue", "threads", threads = 0L),
    case("lda_continue", "update count", updates = -1L),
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
      if (!is.numeric(a) || length(a) != 1L || is.na(a)) a
      else if (is.integer(a)) if (whole_numbers) as.double(a) else a
      else if (a == round(a) && whole_numbers) as.integer(a)
      else as.complex(a)
    })
  }
  calls <- native_entry_calls()
  calls$topic_coherence_routine <- NULL  # takes exact types only, converts nothing
  calls$lda_continue$callback <- function(...) NULL
  calls$lda_continue$callback_every <- 1L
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
