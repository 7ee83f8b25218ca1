# Repeated failure must not cost memory: a fit that fails has to release
# everything it allocated, whichever way it fails (tools/leak-check.R prints
# the figures, with two more kinds that are not safe inside a test run).

test_that("a thousand failing calls of each kind grow resident memory by less than 2 MB", {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"), "no /proc/self/status")
  skip_if(instrumented(), "resident memory says nothing under ASan or valgrind")
  growth <- resident_growth(failing_calls(), calls = 1000L)
  expect_identical(growth$failed, rep(1000L, nrow(growth)))
  for (i in seq_len(nrow(growth))) {
    expect_lt(growth$growth_kb[i], 2048, label = paste(growth$kind[i], "growth in KB"))
  }
})
