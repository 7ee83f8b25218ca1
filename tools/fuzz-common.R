# What the two fuzzers (tools/fuzz-routine.R, tools/fuzz-entries.R) share:
# their command line, the capture of one call's consoles and warnings, the
# progress file that tools/fuzz.sh reads, and the closing report. Sourced by
# them after the package and the test helpers are loaded.

# The command line: --calls N --time SECONDS --seed S --progress FILE
# --replay I --gctorture STEP.
fuzz_flags <- function(default_calls) {
  args <- commandArgs(trailingOnly = TRUE)
  flag <- function(name, default) {
    at <- match(paste0("--", name), args)
    if (is.na(at)) default else args[at + 1]
  }
  list(calls = as.integer(flag("calls", default_calls)),
       time = as.numeric(flag("time", "300")),
       seed = as.integer(flag("seed", "1")),
       progress = flag("progress", ""),
       replay = as.integer(flag("replay", NA)),
       torture = as.integer(flag("gctorture", "0")))
}

# Runs f() with both consoles captured; under warn2, options(warn = 2), else
# with warnings collected and muffled. Returns list(value = the result or
# the condition, output_console, message_console, warnings).
captured_call <- function(f, warn2 = FALSE) {
  output_console <- character()
  message_console <- character()
  warnings <- character()
  out <- textConnection("output_console", "w", local = TRUE)
  msg <- textConnection("message_console", "w", local = TRUE)
  sink(out)
  sink(msg, type = "message")
  old <- options(warn = if (warn2) 2 else 0)
  value <- tryCatch(
    if (warn2) f() else withCallingHandlers(f(), warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }),
    error = identity, interrupt = identity)
  options(old)
  sink(type = "message")
  sink()
  close(msg)
  close(out)
  list(value = value, output_console = output_console,
       message_console = message_console, warnings = warnings)
}

# f() under gctorture2(step), or plainly for step 0.
tortured <- function(f, step) {
  if (step < 1) return(f())
  gctorture2(step)
  on.exit(gctorture2(0))
  f()
}

# A function that writes a line to the progress file (none: does nothing).
progress_writer <- function(path) {
  progress <- if (nzchar(path)) file(path, "w") else NULL
  function(...) {
    if (!is.null(progress)) {
      writeLines(paste0(...), progress)
      flush(progress)
    }
  }
}

# The report's last lines: the error classes met, then the faults (and exit
# status 1) or "fuzz: passed".
report_and_quit <- function(error_classes, faults) {
  classes <- sort(table(error_classes), decreasing = TRUE)
  cat("fuzz: error classes:", paste(sprintf("%s %d", names(classes), classes), collapse = ", "), "\n")
  if (length(faults)) {
    cat(sprintf("fuzz: FAILED, %d faults; the first ones:\n", length(faults)))
    writeLines(paste("  ", head(faults, 20)))
    quit(save = "no", status = 1)
  }
  cat("fuzz: passed\n")
}
