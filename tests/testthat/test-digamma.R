# The engine's one digamma against Boost's: the same doubles on every kind
# of argument, the same errors, whichever build of the fast path runs.

digamma_engine <- borvik.tane:::digamma_engine
native_engine <- borvik.tane:::native_engine

test_that("the engine's digamma is Boost's, bit for bit, on every class of argument", {
  set.seed(20261225)
  classes <- digamma_argument_classes(2e5)
  for (name in names(classes)) {
    x <- classes[[name]]
    expect_identical(digamma_engine(x), digamma_engine(x, "boost"), info = name)
    fast <- digamma_engine(x, "fast")
    kept <- !is.na(fast)
    expect_identical(fast[kept], digamma_engine(x[kept], "boost"), info = name)
  }
})

test_that("on x86-64 Linux the fast path answers nearly all LDA-like arguments", {
  # Debian's Boost is the version the fast path was verified against; on
  # another platform or Boost version (CRAN's BH) every argument goes to
  # Boost, and this test is what says so. Without AVX2 Boost answers too.
  skip_on_cran()
  skip_if_not(R.version$arch == "x86_64" && R.version$os == "linux-gnu")
  skip_if_not(native_engine()$avx2, "the CPU cannot run the AVX2 build")
  set.seed(7)
  classes <- digamma_argument_classes(1e5)
  for (name in c("log_uniform", "lda_lambda", "lda_gamma")) {
    kept <- mean(!is.na(digamma_engine(classes[[name]], "fast")))
    expect_gt(kept, 0.9, label = paste(name, "share answered without Boost"))
  }
  # Out of its range it never answers.
  out <- c(0, -1, -0.5, 5e-324, 2^-501, 2^52, 1e300, Inf, -Inf, NaN)
  expect_true(all(is.na(digamma_engine(out, "fast"))))
})

test_that("the generic and the CPU's own build give the same digamma", {
  skip_if_not(native_engine()$avx2, "the CPU cannot run the AVX2 build")
  on.exit(native_engine(generic_kernels = FALSE), add = TRUE)
  set.seed(11)
  x <- unlist(digamma_argument_classes(5e4), use.names = FALSE)
  native_engine(generic_kernels = TRUE)
  generic <- digamma_engine(x)
  native_engine(generic_kernels = FALSE)
  expect_identical(digamma_engine(x), generic)
  expect_identical(generic, digamma_engine(x, "boost"))
})

test_that("every build of the fast path keeps only Boost's doubles, and nearly the same ones", {
  runs <- function(build) {
    !inherits(tryCatch(digamma_engine(1, build), error = identity), "error")
  }
  builds <- Filter(runs, c("generic", "avx2", "avx512"))
  expect_true("generic" %in% builds)
  skip_if(length(builds) < 2, "this CPU runs the generic build only")
  set.seed(13)
  x <- unlist(digamma_argument_classes(5e4), use.names = FALSE)
  boost <- digamma_engine(x, "boost")
  kept <- list()
  for (build in builds) {
    fast <- digamma_engine(x, build)
    kept[[build]] <- !is.na(fast)
    expect_identical(fast[kept[[build]]], boost[kept[[build]]], info = build)
  }
  # A vector whose arguments all lie below 2^-5 takes cheaper sums, so how
  # many lanes a build has may move a result by a fraction of its margin,
  # and an argument that close to the margin may be kept by one build and
  # left to Boost by another: rarely.
  for (build in builds[-1]) {
    expect_lt(mean(kept[[build]] != kept[["generic"]]), 1e-4, label = build)
  }
  # The arguments every build keeps are most of them (the tiny, huge and
  # random-bit classes go to Boost for the most part).
  expect_gt(mean(Reduce(`&`, kept)), 0.75)
})

test_that("poles, overflow and non-finite values come out as Boost gives them", {
  set.seed(3)
  x <- digamma_special_arguments(2000)
  expect_identical(digamma_outcomes(x, "engine"), digamma_outcomes(x, "boost"))
  pole <- tryCatch(digamma_engine(-2), error = identity)
  expect_s3_class(pole, "boost::wrapexcept<std::domain_error>")
  expect_identical(conditionMessage(pole), paste0(
    "Error in function boost::math::digamma<long double>(long double): ",
    "Evaluation of function at pole -2"))
  overflow <- tryCatch(digamma_engine(1e-310), error = identity)
  expect_s3_class(overflow, "boost::wrapexcept<std::overflow_error>")
  expect_identical(digamma_engine(c(NaN, -Inf)), c(NaN, NaN))
})

test_that("of several bad arguments the first one's error is raised, wherever it sits", {
  set.seed(5)
  good <- runif(300, 0.01, 50)
  for (at in c(1, 3, 4, 64, 65, 130, 299)) {
    x <- good
    x[at] <- -at
    x[at + 1] <- 0
    expect_error(digamma_engine(x), paste0("at pole -", at, "$"), info = at)
  }
  expect_identical(digamma_engine(double()), double())
})

test_that("digamma_engine() takes double vectors only", {
  expect_error(digamma_engine(1L), "`x` must be a double vector")
  expect_error(digamma_engine(1, "other"), "`path` must be one of")
})
