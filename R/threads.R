# How many threads a fit, predict() or perplexity() uses.

# The default, in this order: the option borvik.tane.threads; else the cores
# this process may run on (its CPU affinity), at most OMP_THREAD_LIMIT, and
# at most 2 under R CMD check's _R_CHECK_LIMIT_CORES_.
default_threads <- function() {
  chosen <- getOption("borvik.tane.threads")
  if (!is.null(chosen)) {
    return(threads_arg(chosen, "options(borvik.tane.threads)"))
  }
  cores <- native_engine()$cores
  limit <- suppressWarnings(as.integer(Sys.getenv("OMP_THREAD_LIMIT", "")))
  if (!is.na(limit) && limit >= 1L) cores <- min(cores, limit)
  check_limit <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
  if (nzchar(check_limit) && check_limit != "false") cores <- min(cores, 2L)
  as.integer(max(1L, cores))
}

# `threads` as given, or the default when NULL; an input error naming
# `name` otherwise.
threads_arg <- function(threads, name = "threads") {
  if (is.null(threads)) {
    return(default_threads())
  }
  if (!is_number(threads) || threads != round(threads) || threads < 1 ||
      threads > .Machine$integer.max) {
    input_error("`%s` must be a single whole number of at least 1, not %s.",
                name, shown_value(threads))
  }
  as.integer(threads)
}
