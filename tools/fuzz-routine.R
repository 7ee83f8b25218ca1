# Fuzzer of the registered routine, called through its one R-level caller,
# borvik.tane:::lda_online_routine(), which passes every argument as given.
#
# Every call draws each of the eleven arguments either from an ordinary value
# or from a table of hostile ones (every R type, NULL, lengths 0, 1, 2 and
# large, NA, NaN, +-Inf, negative and huge numbers, unequal lengths, ids out
# of range, factors, attributes, sizes whose product overflows), runs the
# routine in this very process (one call in ten under options(warn = 2),
# where R's coercion warnings become errors raised inside the routine), and
# checks what came back:
# - the list(Lambda, Gamma) with the expected dimensions, or an R error of
#   class c(<C++ type>, "C++Error", "error", "condition"), or (only for calls
#   made under options(warn = 2)) R's error for a coercion warning;
# - nothing written on the output console, and on the error console nothing
#   but the linear-algebra library's echo, "" then "error: <message>";
# - only R's own coercion warnings; no argument modified in place;
# - every 250 calls, and at the end, the ordinary fit of the test helpers
#   (ordinary_fit() in tests/testthat/helper-robustness.R) gives exactly
#   what it gave before the first fuzzed call, as in a fresh session.
# A draw that would legitimately ask for minutes of work or for gigabytes
# that exist is replaced (see bounded_work()); the summary counts those.
# A crash or a hang cannot be seen from inside: run this through
# tools/fuzz.sh, which runs it as a child process and judges its exit.
#
# Usage: Rscript tools/fuzz-routine.R [--calls N] [--time SECONDS] [--seed S]
#          [--progress FILE] [--replay I] [--gctorture STEP]
# --gctorture STEP runs every call under gctorture2(STEP), so that R collects
# garbage at every STEP-th allocation (STEP 1: at every one): an R object the
# routine forgot to protect is then reused at once, and the fault shows up
# as a crash or a wrong result. Slow: seconds per call at STEP 1.
# Call i is drawn from its own seed (derived from --seed and i), so
# `--replay i` reruns exactly that call, with its output shown.

options(warn = 0)
suppressPackageStartupMessages(library(borvik.tane))
root <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
  normalizePath(file.path(dirname(file), ".."))
})
# ordinary_fit() and ordinary_fit_at_start, computed here before any call
source(file.path(root, "tests/testthat/helper-robustness.R"))
source(file.path(root, "tools/fuzz-common.R"))

flags <- fuzz_flags("10000")
max_calls <- flags$calls
time_limit <- flags$time
master_seed <- flags$seed
replay <- flags$replay
torture_step <- flags$torture

# A call is the list of the routine's arguments in their order; quote = TRUE
# hands symbols and calls over as the values they are.
routine <- function(a) do.call(borvik.tane:::lda_online_routine, a, quote = TRUE)
arg_names <- names(formals(borvik.tane:::lda_online_routine))
# The tables below know the arguments by position: three vectors, then four
# whole numbers and four reals.
if (length(arg_names) != 11) {
  stop("the fuzzer draws 11 arguments; the routine now takes ", length(arg_names))
}

# ---------------------------------------------------------------------------
# Ordinary values

# A small corpus that fits: D documents over W terms, ids dense, counts 0..5,
# triplets in random order and now and then a repeated (document, term) pair.
ordinary_corpus <- function() {
  D <- sample(1:8, 1)
  W <- sample(1:10, 1)
  per_doc <- lapply(seq_len(D), function(d) sample(W, sample(seq_len(W), 1)))
  doc <- rep(seq_len(D) - 1L, lengths(per_doc))
  term <- unlist(per_doc)
  term <- match(term, sort(unique(term))) - 1L  # dense 0 .. W' - 1
  count <- sample(0:5, length(doc), replace = TRUE)
  if (runif(1) < 0.2) {  # a repeated pair; the last count wins
    i <- sample(length(doc), 1)
    doc <- c(doc, doc[i]); term <- c(term, term[i]); count <- c(count, 7L)
  }
  o <- sample(length(doc))
  list(doc[o], term[o], count[o])
}

ordinary_scalar <- function(position) {
  switch(arg_names[position],
    num_topics = sample(1:4, 1),
    num_passes = sample(1:2, 1),
    batch_size = sample(1:5, 1),
    max_iter = sample(c(1L, 5L, 50L), 1),
    tau0 = sample(c(1, 10, 64), 1),
    kappa = sample(c(0.5, 0.7, 1), 1),
    eta = sample(c(0.01, 0.1, 0.5, 1), 1),
    alpha = sample(c(0.01, 0.1, 0.5, 1), 1))
}

# ---------------------------------------------------------------------------
# Hostile values

big_n <- 100000L
ext_ptr <- getNativeSymbolInfo("_borvik_tane_lda_online_cpp", "borvik.tane")$address
s4_object <- methods::getClass("numeric")
byte_code <- compiler::compile(quote(1 + 1))

# Whole corpora: three vectors that belong together, each breaking one rule
# (or none, in an unusual way).
hostile_corpora <- list(
  empty          = list(integer(), integer(), integer()),        # no triplets at all
  one_triplet    = list(0L, 0L, 1L),                             # D = W = 1
  zero_counts    = list(0:2, c(0L, 1L, 0L), c(0L, 0L, 0L)),      # every count 0
  wordless_doc   = list(c(0L, 1L, 1L), c(0L, 0L, 1L), c(2L, 0L, 0L)), # a document of zeros only
  repeated_pair  = list(c(0L, 0L, 0L), c(1L, 1L, 0L), c(3L, 9L, 1L)),  # last count wins
  term_too_big   = list(c(0L, 1L), c(0L, 5L), c(1L, 1L)),        # term id >= W
  term_negative  = list(c(0L, 1L), c(-1L, 0L), c(1L, 1L)),       # term id < 0
  term_na        = list(c(0L, 1L), c(NA, 0L), c(1L, 1L)),        # NA term id (INT_MIN)
  term_int_max   = list(c(0L, 1L), c(.Machine$integer.max, 0L), c(1L, 1L)), # sparse far term
  doc_gap        = list(c(0L, 2L), c(0L, 1L), c(1L, 1L)),        # doc ids not 0..D-1
  doc_negative   = list(c(-1L, 0L), c(0L, 1L), c(1L, 1L)),       # doc id < 0
  doc_na         = list(c(0L, NA), c(0L, 1L), c(1L, 1L)),        # NA doc id
  doc_int_min1   = list(c(0L, -.Machine$integer.max), c(0L, 1L), c(1L, 1L)), # most negative non-NA
  count_na       = list(c(0L, 1L), c(0L, 1L), c(1L, NA)),        # NA count
  count_negative = list(c(0L, 1L), c(0L, 1L), c(-3L, 1L)),       # negative count
  count_int_max  = list(c(0L, 1L), c(0L, 1L), rep(.Machine$integer.max, 2)), # huge counts
  unequal        = list(c(0L, 1L, 1L), c(0L, 1L), c(1L, 1L, 1L)), # lengths 3, 2, 3
  unequal_empty  = list(0L, integer(), 1L),                      # lengths 1, 0, 1
  fractional     = list(c(0.9, 1.5), c(0.2, 1.99), c(1.7, 2.2)), # doubles, truncated
  beyond_int     = list(c(0, 3e9), c(0, 1), c(1, 1)),            # double beyond int: NA + warning
  nan_inf        = list(c(0, NaN), c(Inf, 0), c(-Inf, 1)),       # NaN and infinities as ids
  logical        = list(c(FALSE, TRUE), c(TRUE, FALSE), c(TRUE, TRUE)), # logicals as 0/1
  complex        = list(c(0+0i, 1+0i), c(0+1i, 1+0i), c(1+0i, 2+0i)),   # imaginary parts dropped
  raw            = list(as.raw(0:1), as.raw(c(1, 0)), as.raw(c(3, 255))), # raw bytes
  factors        = list(factor(c("a", "b")), factor(c("x", "x")), c(1L, 1L)), # codes start at 1
  attributes     = list(structure(0:1, names = c("a", "b"), class = "foo"),
                        matrix(c(0L, 1L), 1), structure(c(1L, 2L), dim = 2L)), # names, class, dims
  altrep_seq     = list(0:999, 0:999, rep(1L, 1000)),            # compact sequences, used in place
  many_docs      = list(0:(big_n - 1L), rep(0:999, big_n / 1000), rep(1L, big_n)), # large: 10^5 documents
  long_docs      = list(rep(0:9, each = big_n / 10), rep(0:(big_n / 10 - 1L), 10),
                        rep(2L, big_n))                          # large: 10 documents of 10^4 terms
)

# Single vectors that replace one of the three corpus vectors: every R type
# and the awkward shapes of the vector types. (Promises, CHARSXP, `...` and
# weak references cannot be handed to .Call as values from R code.)
hostile_vectors <- list(
  `NULL`        = NULL,                       # a type of its own, not length 0
  logical0      = logical(),                  # length 0
  integer0      = integer(),                  # length 0
  double0       = double(),                   # length 0
  na            = NA,                         # logical NA
  na_integer    = NA_integer_,                # INT_MIN
  nan           = NaN,                        # NaN to int: NA
  inf2          = c(Inf, -Inf),               # infinities to int: NA + warning
  huge_double   = c(0, 1e300),                # beyond int: NA + warning
  negative      = c(-1L, -2L),                # negative ids or counts
  int_max       = rep(.Machine$integer.max, 2), # largest int
  one           = 1L,                         # length 1
  two           = c(0L, 1L),                  # length 2
  large_int     = seq_len(big_n) - 1L,        # length 10^5
  large_double  = c(rep(1, big_n - 1), NaN),  # length 10^5, a NaN at the end
  complex       = c(1+2i, 0+0i),              # imaginary part dropped + warning
  raw           = as.raw(c(0, 1)),            # raw bytes
  factor        = factor(c("b", "a")),        # integer codes with levels
  named_matrix  = matrix(0:1, 2, dimnames = list(c("a", "b"), NULL)), # dim and dimnames
  classed       = structure(c(0L, 1L), class = "myclass"), # an S3 class
  character     = c("0", "1"),                # character: refused
  na_character  = NA_character_,              # character NA: refused
  list          = list(0L, 1L),               # generic vector: refused
  data_frame    = data.frame(x = 0:1),        # a list with attributes: refused
  closure       = function(x) x,              # function: refused
  builtin       = sum,                        # builtin function: refused
  special       = `if`,                       # special function: refused
  environment   = globalenv(),                # environment: refused
  symbol        = quote(x),                   # symbol: refused
  language      = quote(f(x, 1)),             # call: refused
  pairlist      = pairlist(a = 1, b = 2),     # pairlist: refused
  expression    = expression(1, 2),           # expression vector: refused
  s4            = s4_object,                  # S4 object: refused
  external_ptr  = ext_ptr,                    # external pointer: refused
  byte_code     = byte_code                   # byte code: refused
)

# Values for the eight scalar positions (4 to 7 become int, 8 to 11 double).
# Values that would legitimately ask for a great deal of work or of memory
# that exists (say num_passes = 2^31 - 1 on a real corpus, or num_topics =
# 2^31 - 1 with a few documents, tens of gigabytes that a machine with
# overcommit would hand out and the fit would then touch) are not errors;
# such draws are replaced (see bounded_work) rather than left out, so that
# the same values still meet corpora on which they fail quickly or cannot be
# allocated at all.
hostile_scalars <- list(
  `NULL`        = NULL,                       # extent 0
  integer0      = integer(),                  # extent 0
  two           = c(1, 2),                    # extent 2
  seq3          = 1:3,                        # compact sequence, extent 3
  na            = NA,                         # logical NA
  na_integer    = NA_integer_,                # INT_MIN at an int position
  na_real       = NA_real_,                   # NA: INT_MIN or NaN
  nan           = NaN,                        # NaN
  inf           = Inf,                        # +Inf (NA at an int position)
  minus_inf     = -Inf,                       # -Inf
  zero          = 0L,                         # zero
  minus_zero    = -0,                         # negative zero
  minus_one     = -1L,                        # -1: a huge size once unsigned
  int_min1      = -.Machine$integer.max,      # most negative non-NA int
  int_max       = .Machine$integer.max,       # 2^31 - 1: product overflow with many documents
  two_pow_31    = 2^31,                       # beyond int: NA + warning
  huge          = 1e300,                      # huge double
  minus_huge    = -1e300,                     # huge negative double
  double_max    = .Machine$double.xmax,       # largest double
  subnormal     = 1e-310,                     # subnormal: digamma overflows
  tiny          = .Machine$double.eps,        # tiny positive
  fraction      = 2.9,                        # truncated to 2
  minus_fraction = -0.5,                      # truncated to 0 (negative prior as double)
  true          = TRUE,                       # logical: 1
  false         = FALSE,                      # logical: 0
  complex       = 3+0i,                       # complex without imaginary part
  complex_im    = 3+4i,                       # imaginary part dropped + warning
  raw           = as.raw(255),                # raw byte
  factor        = factor("b", levels = c("a", "b")), # integer code 2 with levels
  named         = c(k = 2L),                  # names attribute
  classed       = structure(2, class = "myclass"), # S3 class
  matrix        = matrix(2L),                 # 1 x 1 matrix
  character     = "3",                        # character: refused
  na_character  = NA_character_,              # character NA: refused
  list          = list(3),                    # list of one: refused
  closure       = function() 3,               # function (length 1): refused
  builtin       = sum,                        # builtin function: refused
  special       = `if`,                       # special function: refused
  pairlist      = pairlist(k = 2),            # pairlist of one: refused
  environment   = globalenv(),                # environment (length = its size)
  empty_env     = emptyenv(),                 # environment of length 0
  symbol        = quote(k),                   # symbol (length 1): refused
  language      = quote(f(1)),                # call of length 2
  expression    = expression(3),              # expression of length 1: refused
  s4            = s4_object,                  # S4 object: refused
  external_ptr  = ext_ptr,                    # external pointer: refused
  byte_code     = byte_code                   # byte code: refused
)

# ---------------------------------------------------------------------------
# Drawing one call

draw_scalar <- function(position, p_hostile = 0.12) {
  if (runif(1) < p_hostile) {
    i <- sample(length(hostile_scalars), 1)
    list(value = hostile_scalars[i], label = names(hostile_scalars)[i])
  } else {
    list(value = list(ordinary_scalar(position)), label = "ordinary")
  }
}

draw_call <- function() {
  if (runif(1) < 0.5) {
    corpus <- ordinary_corpus()
    labels <- rep("ordinary corpus", 3)
  } else {
    i <- sample(length(hostile_corpora), 1)
    corpus <- hostile_corpora[[i]]
    labels <- rep(paste("corpus", names(hostile_corpora)[i]), 3)
  }
  args <- vector("list", 11)
  for (p in 1:3) {
    args[p] <- list(corpus[[p]])
    if (runif(1) < 0.08) {
      v <- sample(length(hostile_vectors), 1)
      args[p] <- hostile_vectors[v]
      labels[p] <- paste("vector", names(hostile_vectors)[v])
    }
  }
  for (p in 4:11) {
    s <- draw_scalar(p)
    args[p] <- s$value
    labels[p] <- s$label
  }
  list(args = args, labels = labels, warn2 = runif(1) < 0.1)
}

# ---------------------------------------------------------------------------
# What the routine will make of the arguments, as far as the bound on work
# and memory needs it. NULL where the conversion fails (nothing is fitted).

coercible <- c("logical", "integer", "double", "complex", "raw")
as_ids <- function(x) {
  if (!typeof(x) %in% coercible) return(NULL)
  suppressWarnings(as.integer(unclass(x)))
}
as_scalar <- function(x, mode) {
  if (length(x) != 1 || !typeof(x) %in% coercible) return(NULL)
  if (mode == "double") return(suppressWarnings(as.double(unclass(x))))
  v <- suppressWarnings(as.integer(unclass(x)))
  if (is.na(v)) -2^31 else as.double(v)  # NA is the most negative int
}

# Sizes as the 64-bit library sees them: a negative int is a huge count.
unsigned <- function(k) if (k < 0) k + 2^64 else k

# The shape of a fit, or NULL when the call fails before any allocation.
call_shape <- function(a) {
  ints <- lapply(4:7, function(p) as_scalar(a[[p]], "int"))
  dbls <- lapply(8:11, function(p) as_scalar(a[[p]], "double"))
  vecs <- lapply(1:3, function(p) as_ids(a[[p]]))
  if (any(vapply(c(ints, dbls, vecs), is.null, NA))) return(NULL)
  if (length(unique(lengths(vecs))) != 1) return(NULL)  # unequal lengths are refused first
  doc <- vecs[[1]]
  list(K = ints[[1]], passes = ints[[2]], batch = ints[[3]], max_iter = ints[[4]],
       D = length(unique(doc)), W = length(unique(vecs[[2]])), N = length(doc),
       longest = if (length(doc)) max(tabulate(match(doc, unique(doc)))) else 0)
}

# Elements of a matrix the library would allocate and touch: beyond the
# address space (2^47 bytes) an allocation fails at once on any machine, and
# a product beyond 64 bits is refused before allocating; in between, a large
# allocation may be granted and then filled, which is a real (if foolish)
# request, not a fault.
touch_limit_bytes <- 256 * 2^20
allocation_is_bounded <- function(n_elem) {
  bytes <- n_elem * 8
  n_elem == 0 || bytes <= touch_limit_bytes
}
allocation_fails_cleanly <- function(n_elem) n_elem * 8 > 2^47

bounded_work <- function(shape, budget = 2e7) {
  if (is.null(shape)) return(TRUE)
  K <- unsigned(shape$K)
  # The constructor's matrices in order; the first that fails ends the call.
  for (n in c(shape$D * K, K * shape$W, if (shape$K > 0) shape$K)) {
    if (allocation_fails_cleanly(n)) return(TRUE)
    if (!allocation_is_bounded(n)) return(FALSE)
  }
  if (shape$K < 0) return(TRUE)  # cannot be made into an R matrix
  workspace <- c(K * max(1, min(shape$batch, shape$D)), K * shape$longest)
  if (!all(vapply(workspace, allocation_is_bounded, NA))) return(FALSE)
  passes <- max(shape$passes, 0)
  batches <- if (shape$batch >= 1) ceiling(shape$D / shape$batch) else shape$D
  iterations <- max(shape$max_iter, 0) + 1
  per_pass <- 1 + shape$D + batches * K * (shape$W + 20) +
    iterations * K * (shape$N + 20 * shape$D)
  K * shape$W + passes * per_pass <= budget
}

# Draws call i. Work-bound draws are replaced: first the four counts, then,
# if the corpus itself is too big for any counts drawn, the corpus.
draw_bounded_call <- function(i) {
  set.seed((master_seed * 100003 + i) %% .Machine$integer.max)
  call <- draw_call()
  redrawn <- 0L
  while (!bounded_work(call_shape(call$args))) {
    redrawn <- redrawn + 1L
    if (redrawn > 30) {
      corpus <- ordinary_corpus()
      for (p in 1:3) call$args[p] <- list(corpus[[p]])
      call$labels[1:3] <- "ordinary corpus (redrawn)"
    }
    for (p in 4:7) {
      s <- draw_scalar(p)
      call$args[p] <- s$value
      call$labels[p] <- s$label
    }
  }
  call$redrawn <- redrawn
  call
}

describe <- function(call) {
  paste(sprintf("%s=%s", arg_names, call$labels), collapse = ", ")
}

# ---------------------------------------------------------------------------
# Running and judging one call

allowed_warnings <- c(
  "NAs introduced by coercion to integer range",
  "imaginary parts discarded in coercion"
)

judge <- function(call, outcome) {
  faults <- character()
  fault <- function(...) faults <<- c(faults, paste0(...))
  value <- outcome$value
  echo <- outcome$message_console
  if (length(outcome$output_console)) {
    fault("wrote on the output console: ", paste(outcome$output_console, collapse = " | "))
  }
  bad_warnings <- setdiff(outcome$warnings, allowed_warnings)
  if (length(bad_warnings)) fault("warned: ", paste(bad_warnings, collapse = " | "))
  for (p in seq_along(call$copies)) {
    if (!is.null(call$copies[[p]]) && !identical(call$copies[[p]], call$args[[p]])) {
      fault("modified argument ", arg_names[p], " in place")
    }
  }
  if (inherits(value, "interrupt")) {
    fault("signalled an interrupt that nobody sent")
  } else if (inherits(value, "C++Error")) {
    cls <- class(value)
    msg <- conditionMessage(value)
    if (length(cls) != 4 || !identical(cls[2:4], c("C++Error", "error", "condition"))) {
      fault("error class ", paste(cls, collapse = "/"))
    }
    if (!is.character(msg) || length(msg) != 1 || is.na(msg) || !nzchar(msg)) {
      fault("error without a message")
    }
    echoed <- cls[1] %in% c("std::logic_error", "std::runtime_error") &&
      identical(echo, c("", paste("error:", msg)))
    out_of_memory <- identical(cls[1], "std::bad_alloc") &&
      identical(echo, c("", "error: arma::memory::acquire(): out of memory"))
    if (length(echo) && !echoed && !out_of_memory) {
      fault("error console held ", paste(shQuote(echo), collapse = " "), " for ", cls[1], ": ", msg)
    }
  } else if (inherits(value, "error")) {
    converted <- call$warn2 && startsWith(conditionMessage(value), "(converted from warning)")
    if (!converted) fault("plain R error: ", conditionMessage(value))
    if (length(echo)) fault("error console held ", paste(shQuote(echo), collapse = " "))
  } else {
    if (length(echo)) fault("a fit that echoed ", paste(shQuote(echo), collapse = " "))
    faults <- c(faults, judge_fit(value, call_shape(call$args)))
  }
  faults
}

judge_fit <- function(value, shape) {
  if (is.null(shape)) return("returned a fit although an argument cannot be converted")
  if (!is.list(value) || !identical(names(value), c("Lambda", "Gamma")) ||
      !identical(names(attributes(value)), "names")) {
    return("returned something other than list(Lambda, Gamma)")
  }
  for (m in value) {
    if (!is.double(m) || !is.matrix(m) || !identical(names(attributes(m)), "dim")) {
      return("a result element is not a plain numeric matrix")
    }
  }
  K <- shape$K
  if (!identical(dim(value$Lambda), as.integer(c(K, shape$W))) ||
      !identical(dim(value$Gamma), as.integer(c(shape$D, K)))) {
    return(sprintf("dimensions %s and %s for K = %d, W = %d, D = %d",
                   paste(dim(value$Lambda), collapse = "x"),
                   paste(dim(value$Gamma), collapse = "x"), K, shape$W, shape$D))
  }
  character()
}

# Runs the call with both consoles captured and warnings collected.
run_call <- function(call) {
  captured_call(function() tortured(function() routine(call$args), torture_step),
                call$warn2)
}

# Deep copies of the atomic arguments, to see whether any was changed.
with_copies <- function(call) {
  call$copies <- lapply(call$args, function(a) {
    if (typeof(a) %in% coercible) unserialize(serialize(a, NULL)) else NULL
  })
  call
}

if (!is.na(replay)) {
  call <- draw_bounded_call(replay)
  cat("call", replay, ":", describe(call), if (call$warn2) "(under warn = 2)", "\n")
  str(call$args)
  old <- options(warn = if (call$warn2) 2 else 1)
  print(tryCatch(routine(call$args), error = identity))
  options(old)
  quit(save = "no")
}

note_progress <- progress_writer(flags$progress)

started <- proc.time()[["elapsed"]]
elapsed <- function() proc.time()[["elapsed"]] - started
tally <- list(fit = 0L, error = 0L, converted = 0L, redrawn = 0L)
error_classes <- character()
faults <- character()
calls_made <- 0L

check_reference <- function(after) {
  if (!identical(ordinary_fit(), ordinary_fit_at_start)) {
    faults <<- c(faults, sprintf("after call %d the ordinary fit differs from a fresh session's", after))
  }
  invisible(gc(verbose = FALSE))
}

for (i in seq_len(max_calls)) {
  if (elapsed() > time_limit) break
  call <- with_copies(draw_bounded_call(i))
  note_progress("call ", i, if (call$warn2) " (warn = 2)", ": ", describe(call))
  outcome <- run_call(call)
  calls_made <- i
  tally$redrawn <- tally$redrawn + call$redrawn
  v <- outcome$value
  if (inherits(v, "C++Error")) {
    tally$error <- tally$error + 1L
    error_classes <- c(error_classes, class(v)[1])
  } else if (inherits(v, "error")) {
    tally$converted <- tally$converted + 1L
  } else if (is.list(v)) {
    tally$fit <- tally$fit + 1L
  }
  found <- judge(call, outcome)
  if (length(found)) {
    faults <- c(faults, sprintf("call %d [%s]: %s", i, describe(call), found))
  }
  if (i %% 250 == 0) check_reference(i)
}
check_reference(calls_made)
note_progress("done")

cat(sprintf("fuzz: %d calls%s in %.1f s (seed %d): %d fits, %d C++ errors, %d errors from warn = 2; %d draws replaced to bound the work\n",
            calls_made,
            if (torture_step > 0) sprintf(" under gctorture2(%d)", torture_step) else "",
            elapsed(),
            master_seed, tally$fit, tally$error,
            tally$converted, tally$redrawn))
report_and_quit(error_classes, faults)
