# How many threads a fit, predict() or perplexity() uses.

# The default, in this order: the option borvik.tane.threads; else the cores
# this process may run on (usable_cores()), and at most 2 under R CMD
# check's _R_CHECK_LIMIT_CORES_.
default_threads <- function() {
  chosen <- getOption("borvik.tane.threads")
  if (!is.null(chosen)) {
    return(whole_number_arg(chosen, "options(borvik.tane.threads)"))
  }
  cores <- usable_cores()
  check_limit <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
  if (nzchar(check_limit) && check_limit != "false") cores <- min(cores, 2L)
  as.integer(max(1L, cores))
}

# The cores this process may run on (read by the native engine, which
# counts the OpenMP runtime's places when it binds threads to them), at most
# OMP_THREAD_LIMIT.
usable_cores <- function() {
  cores <- native_engine()$cores
  limit <- suppressWarnings(as.integer(Sys.getenv("OMP_THREAD_LIMIT", "")))
  if (!is.na(limit) && limit >= 1L) cores <- min(cores, limit)
  as.integer(max(1L, cores))
}

# `threads` as given, or the default when NULL, at most usable_cores(): more
# threads than cores would only cost a workspace each (and the thread's
# stack), and a count in the millions would exhaust memory.
threads_arg <- function(threads, name = "threads") {
  chosen <- if (is.null(threads)) default_threads() else whole_number_arg(threads, name)
  min(chosen, usable_cores())
}
