# Fuzzer of the package's native entry points other than the registered
# routine (lda_fit from an empty model, from a given lambda and by the
# collapsed method, lda_infer, lda_complete, completion_split,
# topic_coherence), each called through its
# one R-level caller in R/native.R.
#
# Every call starts from the entry's ordinary arguments
# (tests/testthat/helper-native-entries.R) and replaces one to three of them
# with hostile values: NA, NaN, +-Inf, zero, negative, huge and subnormal
# numbers, fractions, other types and lengths for the settings; NaN,
# negative and infinite elements, other dimensions, no rows and other types
# for lambda and gamma; ids out of range, NA and other lengths for the
# documents. The call runs in this very process and must give:
# - an R error of class c(<C++ type>, "C++Error", "error", "condition")
#   with a message, and if it is a refused argument (std::invalid_argument),
#   .Random.seed as it was before the call; or
# - a result whose matrices and scores are finite and not negative (NA for
#   an unscored log likelihood; coherence scores may be NaN, for topics
#   without a pair): never NaN or negative fits in silence;
# - nothing on the output console, on the error console only the
#   linear-algebra library's echo of its own errors, and no warning but R's
#   own coercion warnings (the package's fit keeps the routine's arithmetic
#   on finite settings of any range, so only its refusal of NA and
#   non-finite settings is judged);
# - every 100 calls, and at the end, the ordinary fit of the test helpers
#   as in a fresh session.
# A crash or a hang cannot be seen from inside: run this through
# tools/fuzz.sh --entries, which judges the child's exit.
#
# Usage: Rscript tools/fuzz-entries.R [--calls N] [--time SECONDS]
#          [--seed S] [--progress FILE] [--replay I] [--gctorture STEP]
# --gctorture STEP runs every call under gctorture2(STEP), half of them
# with the ordinary arguments in other types (see retyped()). Call i is drawn
# from its own seed, so `--replay i` reruns exactly that call.

options(warn = 0)
suppressPackageStartupMessages(library(borvik.tane))
root <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
  normalizePath(file.path(dirname(file), ".."))
})
source(file.path(root, "tests/testthat/helper-robustness.R"))
source(file.path(root, "tests/testthat/helper-native-entries.R"))
source(file.path(root, "tools/fuzz-common.R"))

flags <- fuzz_flags("3000")
master_seed <- flags$seed
torture_step <- flags$torture

ordinary <- native_entry_calls()

# --- hostile values -----------------------------------------------------------

hostile_scalars <- list(
  na = NA, na_integer = NA_integer_, na_real = NA_real_, nan = NaN,
  inf = Inf, minus_inf = -Inf, zero = 0L, minus_zero = -0, minus_one = -1L,
  int_min1 = -.Machine$integer.max, int_max = .Machine$integer.max,
  two_pow_31 = 2^31, huge = 1e300, minus_huge = -1e300,
  subnormal = 1e-310, tiny = .Machine$double.eps, fraction = 2.9,
  minus_fraction = -0.5, one_and_a_half = 1.5, true = TRUE,
  complex = 3+0i, empty = integer(), two = c(1, 2), null = NULL,
  character = "3", list = list(3)
)

matrix_variants <- function(m) {
  poke <- function(value) {
    m[sample(length(m), 1)] <- value
    m
  }
  list(nan = poke(NaN), na = poke(NA), negative = poke(-1), minus_inf = poke(-Inf),
       inf = poke(Inf), huge = poke(1e308), zero = poke(0),
       no_rows = m[0, , drop = FALSE], no_columns = m[, 0, drop = FALSE],
       extra_column = cbind(m, 1), extra_row = rbind(m, 1),
       transposed = t(m), integer = `storage.mode<-`(round(m), "integer"),
       vector = as.vector(m), null = NULL, character = "m")
}

vector_variants <- function(v) {
  list(na = replace(v, sample(length(v), 1), NA), negative = replace(v, 1, -1L),
       beyond = replace(v, length(v), 2^31 - 1), shorter = v[-1], empty = v[0],
       doubled = c(v, v), nan = replace(as.double(v), 1, NaN),
       fraction = v + 0.5, null = NULL)
}

# A named list argument (the fit's settings, a start state): one element
# made hostile as an argument of its name would be, one element left out,
# or no list at all.
list_variants <- function(l) {
  element <- sample(names(l), 1)
  changed <- l
  changed[element] <- list(hostile_value(element, l[[element]])[[1]])
  list(element = changed, missing = l[setdiff(names(l), element)],
       unnamed = unname(l), not_list = 1)
}

# Settings whose huge values would ask for legitimately long work on the
# ordinary corpus (passes, topics, new columns, iterations that need not
# converge under the threaded fit's out-of-range priors): drawn only up to
# 1000.
work_sizes <- c("num_passes", "passes", "num_topics", "new_terms", "max_iter")

hostile_value <- function(name, value) {
  if (is.list(value)) return(sample(list_variants(value), 1))
  if (is.matrix(value) && is.double(value)) return(sample(matrix_variants(value), 1))
  if (is.function(value) || (is.null(value) && name == "callback")) {
    return(sample(list(not_function = 1, stops = function(...) stop("callback stops"),
                       null = NULL), 1))
  }
  if (length(value) > 1L || name %in% c("gamma")) {
    if (name == "gamma") {
      return(sample(matrix_variants(matrix(1, 10, 2)), 1))
    }
    if (name == "top_terms") return(sample(c(vector_variants(value), list(
      matrix = matrix(value, 2), out = matrix(value + 10L, nrow(value)))), 1))
    return(sample(vector_variants(value), 1))
  }
  if (name == "score") return(sample(list(none = "none", plugin = "plugin", bad = "x",
                                          na = NA_character_, number = 1), 1))
  repeat {
    v <- sample(hostile_scalars, 1)
    x <- v[[1]]
    huge <- is.numeric(x) && length(x) == 1L && !is.na(x) && x > 1000
    if (!(name %in% work_sizes && huge)) return(v)
  }
}

# Whole numbers as doubles, whole doubles as integers, other reals as
# complex numbers without imaginary parts.
retyped <- function(args) {
  lapply(args, function(a) {
    if (!is.numeric(a) || length(a) != 1L || is.na(a)) a
    else if (is.integer(a)) as.double(a)
    else if (a == round(a)) as.integer(a)
    else as.complex(a)
  })
}

draw_call <- function(i) {
  set.seed((master_seed * 100003 + i) %% .Machine$integer.max)
  entry <- sample(names(ordinary), 1)
  args <- ordinary[[entry]]
  changed <- sample(names(args), min(length(args), sample(1:3, 1)))
  if (torture_step > 0 && runif(1) < 0.5) {
    # Under gctorture half the calls go the whole way: the ordinary
    # arguments, the scalars of other types than the entry wants, so that
    # every conversion allocates.
    return(list(entry = entry, args = retyped(args), non_finite = FALSE,
                label = paste0(entry, "(retyped)")))
  }
  labels <- character()
  for (name in changed) {
    v <- hostile_value(name, args[[name]])
    # A count of 2^31 - 1 words asks the split for tens of gigabytes that
    # a machine with overcommit hands out (perplexity() checks the memory
    # first): legitimately large work, drawn again.
    while (entry == "completion_split_routine" && name == "counts" &&
           names(v) == "beyond") {
      v <- hostile_value(name, args[[name]])
    }
    args[name] <- list(v[[1]])
    labels <- c(labels, paste0(name, "=", names(v)))
  }
  non_finite <- any(vapply(args[changed], function(x) {
    (is.numeric(x) || is.logical(x)) && length(x) == 1L && !is.finite(x)
  }, logical(1)))
  list(entry = entry, args = args, non_finite = non_finite,
       label = paste0(entry, "(", paste(labels, collapse = ", "), ")"))
}

# --- judging ------------------------------------------------------------------

allowed_warnings <- c("NAs introduced by coercion", "NAs introduced by coercion to integer range",
                      "imaginary parts discarded in coercion")

numbers_fault <- function(entry, value) {
  if (entry == "completion_split_routine") value <- list(scored = value)
  if (!is.list(value)) return("returned something other than a list")
  for (name in names(value)) {
    x <- value[[name]]
    if (entry == "topic_coherence_routine" && name != "doc_freq") next
    if (name == "log_likelihood") {
      if (length(x) != 1L || (!is.na(x) && !is.finite(x)) || (is.nan(x))) {
        return(sprintf("log_likelihood %s", format(x)))
      }
      next
    }
    if (name %in% c("updates", "seed")) next
    if (!is.numeric(x) || any(!is.finite(x)) || any(x < 0)) {
      return(sprintf("%s holds non-finite or negative numbers", name))
    }
  }
  character()
}

judge <- function(call, outcome, seed_before) {
  faults <- character()
  fault <- function(...) faults <<- c(faults, paste0(...))
  v <- outcome$value
  if (length(outcome$output_console)) fault("wrote on the output console")
  bad <- setdiff(outcome$warnings, allowed_warnings)
  if (length(bad)) fault("warned: ", paste(bad, collapse = " | "))
  echo <- outcome$message_console
  if (inherits(v, "C++Error")) {
    cls <- class(v)
    if (length(cls) != 4L) fault("error class ", paste(cls, collapse = "/"))
    if (!nzchar(conditionMessage(v))) fault("error without a message")
    echoed <- identical(echo, c("", paste("error:", conditionMessage(v)))) ||
      identical(echo, c("", "error: arma::memory::acquire(): out of memory"))
    if (length(echo) && !echoed) fault("error console held ", paste(shQuote(echo), collapse = " "))
    if (cls[1] == "std::invalid_argument" &&
        !identical(.Random.seed, seed_before)) {
      fault("refused an argument (", conditionMessage(v), ") after drawing")
    }
  } else if (inherits(v, "error")) {
    if (!grepl("callback stops", conditionMessage(v), fixed = TRUE)) {
      fault("plain R error: ", conditionMessage(v))
    }
  } else {
    if (length(echo)) fault("a result that echoed ", paste(shQuote(echo), collapse = " "))
    if (startsWith(call$entry, "lda_fit")) {
      # The registered routine's arithmetic on finite settings, whatever
      # their range; NA and non-finite ones are refused.
      if (call$non_finite) fault("returned a fit for an NA or non-finite setting")
    } else {
      faults <- c(faults, numbers_fault(call$entry, v))
    }
  }
  faults
}

run_call <- function(call) {
  captured_call(function() {
    tortured(function() call_native_entry(call$entry, call$args), torture_step)
  })
}

if (!is.na(flags$replay)) {
  call <- draw_call(flags$replay)
  cat("call", flags$replay, ":", call$label, "\n")
  str(call$args)
  print(tryCatch(call_native_entry(call$entry, call$args), error = identity))
  quit(save = "no")
}

note_progress <- progress_writer(flags$progress)

started <- proc.time()[["elapsed"]]
elapsed <- function() proc.time()[["elapsed"]] - started
results <- 0L
error_classes <- character()
faults <- character()
calls_made <- 0L
check_reference <- function(after) {
  if (!identical(ordinary_fit(), ordinary_fit_at_start)) {
    faults <<- c(faults, sprintf("after call %d the ordinary fit differs from a fresh session's", after))
  }
}

for (i in seq_len(flags$calls)) {
  if (elapsed() > flags$time) break
  call <- draw_call(i)
  note_progress("call ", i, ": ", call$label)
  set.seed(i)
  seed_before <- .Random.seed
  outcome <- run_call(call)
  calls_made <- i
  v <- outcome$value
  if (inherits(v, "error")) error_classes <- c(error_classes, class(v)[1]) else results <- results + 1L
  if (inherits(v, "std::bad_alloc")) note_progress("out of memory: call ", i)
  found <- judge(call, outcome, seed_before)
  if (length(found)) faults <- c(faults, sprintf("call %d [%s]: %s", i, call$label, found))
  if (i %% 100 == 0) check_reference(i)
}
check_reference(calls_made)
note_progress("done")

cat(sprintf("fuzz: %d calls of the native entry points%s in %.1f s (seed %d): %d results, %d errors\n",
            calls_made,
            if (torture_step > 0) sprintf(" under gctorture2(%d)", torture_step) else "",
            elapsed(), master_seed, results, length(error_classes)))
report_and_quit(error_classes, faults)
