# Most fixtures are tiny corpora fitted with a handful of online updates on
# purpose, which lda_online() would warn about after every fit. Those
# warnings are tested in test-schedule.R, which turns them back on; the other
# tests run without them.
options(borvik.tane.schedule_warnings = FALSE)

# Sets the schedule's warnings on or off until the calling function (a
# test's code block) ends.
local_schedule_warnings <- function(on = TRUE, envir = parent.frame()) {
  old <- options(borvik.tane.schedule_warnings = on)
  # Restored last in, first out, as nested settings must be.
  do.call(on.exit, list(substitute(options(old), list(old = old)), add = TRUE,
                        after = FALSE),
          envir = envir)
}
