# The progress bar of a long fit: documents done, the rate and the time
# left, drawn by cli. cli reports through R's messages, so that
# suppressMessages() silences it. On by default in interactive sessions;
# verbose = TRUE or FALSE forces it either way.

verbose_arg <- function(verbose) {
  if (is.null(verbose)) return(interactive())
  if (!is.logical(verbose) || length(verbose) != 1L || is.na(verbose)) {
    input_error("`verbose` must be TRUE, FALSE or NULL, not %s.",
                shown_value(verbose))
  }
  verbose
}

# A bar over `total` documents (NA while unknown), closed when `envir`
# ends; NULL when not shown. A forced bar shows from the start, not only
# after cli's usual two seconds: drawn once at once, since outside an
# interactive session cli's timer that lets later updates draw may not
# tick again after an earlier bar of the session.
progress_start <- function(show, total, envir = parent.frame()) {
  if (!show) return(NULL)
  if (!interactive()) {
    old <- options(cli.progress_show_after = 0)
    do.call(on.exit, list(substitute(options(old), list(old = old)),
                          add = TRUE), envir = envir)
  }
  bar <- cli::cli_progress_bar(
    name = "Fitting",
    total = total,
    format = "Fitting {cli::pb_bar} {cli::pb_current} documents | {cli::pb_rate} | {cli::pb_eta_str}{cli::pb_status}",
    format_done = "Fitted {cli::pb_current} documents in {cli::pb_elapsed}{cli::pb_status}",
    status = "",
    # Closed by progress_done(): a score may follow the last document.
    auto_terminate = FALSE,
    clear = FALSE,
    .envir = envir
  )
  if (!interactive()) cli::cli_progress_update(id = bar, set = 0, force = TRUE)
  bar
}

progress_set <- function(bar, done, total = NULL) {
  if (is.null(bar)) return(invisible())
  if (is.null(total)) {
    cli::cli_progress_update(id = bar, set = done, force = FALSE)
  } else {
    cli::cli_progress_update(id = bar, set = done, total = total, force = TRUE)
  }
  invisible()
}

# A text after the bar's counts (the model's last score), shown at once.
progress_status <- function(bar, status) {
  if (is.null(bar)) return(invisible())
  cli::cli_progress_update(id = bar, inc = 0, status = status, force = TRUE)
  invisible()
}

progress_done <- function(bar) {
  if (!is.null(bar)) cli::cli_progress_done(id = bar)
  invisible()
}
