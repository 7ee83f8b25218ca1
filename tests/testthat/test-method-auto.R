# lda_online(method = "auto"), the default: the collapsed sweeps where they
# can do all that a call asks for, the variational fit otherwise, never an
# error for the choice itself; and the default fit is the collapsed fit.

# The method a call of lda_online() with `args` used, and the message
# verbose gave about the choice (the progress bar's lines left out).
auto_choice <- function(x, args) {
  set.seed(1)
  said <- messages_of(fit <- suppressWarnings(
    do.call(lda_online, c(list(x, 2, threads = 1, verbose = TRUE), args))))
  list(method = fit$settings$method, said = grep("^method = ", said, value = TRUE))
}

test_that("\"auto\" picks the collapsed sweeps only when nothing asked for needs the variational fit", {
  x <- brown_dtm[1:40, ]
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  # Each case: the arguments and what the message says of the reason.
  cases <- list(
    defaults = list(args = list(passes = 3), method = "cvb0", says = "in memory and fitted in one batch"),
    batch_schedule = list(args = list(schedule = "batch", passes = 3), method = "cvb0", says = "in memory"),
    seed_words = list(args = list(passes = 3, seed_words = list(tax = "tax")), method = "cvb0", says = "in memory"),
    given_priors = list(args = list(passes = 3, alpha = 0.2, eta = 0.05), method = "cvb0", says = "in memory"),
    stream = list(args = list(x = list(x[1:20, ], x[21:40, ]), passes = 1), method = "vb", says = "not a stream"),
    online = list(args = list(schedule = "online", passes = 1), method = "vb", says = "schedule = \"online\""),
    batch_size = list(args = list(batch_size = 10, passes = 1), method = "vb", says = "no `batch_size`"),
    tau0 = list(args = list(tau0 = 5, passes = 1), method = "vb", says = "no `tau0`"),
    kappa = list(args = list(kappa = 0.5, passes = 1), method = "vb", says = "no `kappa`"),
    total_docs = list(args = list(total_docs = 100, passes = 1), method = "vb", says = "no `total_docs`"),
    checkpoint = list(args = list(checkpoint = path, passes = 1), method = "vb", says = "no checkpoints"),
    evaluate_every = list(args = list(evaluate_every = 1, passes = 1), method = "vb", says = "`evaluate_every` or `tol`"),
    tol = list(args = list(evaluate_every = 1, tol = 1e-3, passes = 2), method = "vb", says = "`evaluate_every` or `tol`"),
    learned_alpha = list(args = list(alpha = "auto", passes = 1), method = "cvb0", says = "in memory"),
    learned_eta = list(args = list(eta = "auto", passes = 1), method = "cvb0", says = "in memory"),
    # Given, even at its default value: only the variational fit uses it.
    max_iter = list(args = list(max_iter = 100, passes = 1), method = "vb", says = "`max_iter` was given")
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    data <- if (is.null(case$args$x)) x else case$args$x
    chosen <- auto_choice(data, case$args[names(case$args) != "x"])
    expect_identical(chosen$method, case$method, label = name)
    expect_length(chosen$said, 1L)
    expect_match(chosen$said, sprintf("^method = \"auto\" chose \"%s\": ", case$method),
                 label = name)
    expect_match(chosen$said, case$says, fixed = TRUE, label = name)
  }
  # Neither asked for nor refused: an explicit method is not announced.
  expect_length(auto_choice(x, list(method = "vb", passes = 1))$said, 0L)
  # A message of the package's own class, and none without verbose.
  set.seed(1)
  suppressMessages(expect_message(
    lda_online(x, 2, passes = 2, threads = 1, verbose = TRUE),
    "chose \"cvb0\"", class = "borvik_tane_method_chosen"))
  set.seed(1)
  expect_no_message(lda_online(x, 2, passes = 2, threads = 1, verbose = FALSE),
                    class = "borvik_tane_method_chosen")
})

test_that("a corpus the online schedule is chosen for is fitted by variational updates", {
  # One word per document, as many documents as make the online schedule's
  # 10 passes reach 2,000 updates.
  documents <- online_documents
  x <- Matrix::sparseMatrix(i = seq_len(documents), j = rep_len(1:30, documents),
                            x = 1, dims = c(documents, 30),
                            dimnames = list(NULL, paste0("w", 1:30)))
  chosen <- auto_choice(x, list(passes = 1))
  expect_identical(chosen$method, "vb")
  expect_match(chosen$said, "take the online schedule (25,473 or more)", fixed = TRUE)
  # One document fewer takes the batch schedule, and the sweeps.
  expect_identical(auto_choice(x[-1, ], list(passes = 1))$method, "cvb0")
})

test_that("\"auto\" leaves sweeps that would take too much memory to the variational fit", {
  # Many counts over few terms: the sweeps' buffers are most of the fit's
  # memory, so that the memory check itself passes where "auto" declines.
  x <- brown_dtm[1:200, order(-Matrix::colSums(brown_dtm))[1:300]]
  bytes <- collapsed_bytes(length(count_matrix(x)@x), nrow(x), ncol(x), 2)
  # The memory available for which the sweeps get exactly what they need.
  enough <- bytes * fit_memory_margin /
    collapsed_memory_share
  with_memory_available(1.01 * enough, {
    expect_identical(auto_choice(x, list(passes = 2))$method, "cvb0")
  })
  with_memory_available(0.99 * enough, {
    chosen <- auto_choice(x, list(passes = 2))
    expect_identical(chosen$method, "vb")
    expect_match(chosen$said, "collapsed sweeps would need about")
    # Asked for by name, the sweeps are fitted: the memory check alone decides.
    set.seed(1)
    expect_identical(lda_online(x, 2, passes = 2, method = "cvb0", threads = 1)$settings$method,
                     "cvb0")
  })
  # However much memory there is, "auto" gives the sweeps at most 2 GB.
  with_memory_available(Inf, {
    expect_identical(collapsed_memory_limit(), 2e9)
  })
})

test_that("the default fit is the collapsed fit, bit for bit, and a stream's the variational one", {
  x <- small_counts()
  set.seed(3)
  default <- lda_online(x, 3, threads = 1)
  after_default <- .Random.seed
  set.seed(3)
  collapsed <- lda_online(x, 3, method = "cvb0", threads = 1)
  expect_identical(after_default, .Random.seed)
  parts <- setdiff(names(default), "call")
  expect_identical(default[parts], collapsed[parts])
  # The collapsed method's own defaults: 400 sweeps at eta 0.1, alpha
  # learned (one value per topic).
  expect_identical(default$settings[c("passes", "eta", "schedule", "method", "learn_alpha")],
                   list(passes = 400L, eta = 0.1, schedule = "batch",
                        method = "cvb0", learn_alpha = TRUE))
  expect_length(default$settings$alpha, 3L)
  chunks <- list(x[1:3, ], x[4:5, ])
  set.seed(3)
  stream <- lda_online(chunks, 3, threads = 1)
  set.seed(3)
  variational <- lda_online(chunks, 3, method = "vb", threads = 1)
  expect_identical(stream[parts], variational[parts])
  expect_identical(stream$settings[c("passes", "eta", "alpha", "method")],
                   list(passes = 10L, eta = 0.02, alpha = 1, method = "vb"))
})

test_that("print(), summary() and glance() show the method that made the fit", {
  x <- small_counts()
  set.seed(2)
  fits <- list(cvb0 = lda_online(x, 2, passes = 5, threads = 1),
               vb = lda_online(x, 2, passes = 5, method = "vb", threads = 1))
  for (method in names(fits)) {
    fit <- fits[[method]]
    expect_match(utils::capture.output(print(fit))[2], sprintf("method = %s", method),
                 fixed = TRUE)
    expect_match(utils::capture.output(print(summary(fit)))[1],
                 sprintf("(batch schedule, method %s)", method), fixed = TRUE)
    expect_identical(as.data.frame(glance(fit))$method, method)
  }
  # A fit that records no method (made before fits recorded one) was variational.
  unrecorded <- fits$vb
  unrecorded$settings$method <- NULL
  expect_identical(as.data.frame(glance(unrecorded))$method, "vb")
  damaged <- fits$vb
  damaged$settings$method <- "gibbs"
  expect_error(glance(damaged), "`settings$method` must be \"vb\" or \"cvb0\"", fixed = TRUE,
               class = "borvik_tane_damaged_fit")
})

test_that("lda_update() of a default fit says how to avoid the change of method, once its arguments pass", {
  x <- small_counts()
  set.seed(1)
  fit <- lda_online(x, 2, passes = 5, threads = 1)
  expect_no_message(expect_error(lda_update(fit, x, passes = 0), "`passes`",
                                 class = "borvik_tane_input_error"))
  expect_no_message(expect_error(lda_update(fit, list(x, x), kappa = 0), "step size of 1",
                                 class = "borvik_tane_input_error"))
  set.seed(2)
  said <- messages_of(updated <- lda_update(fit, x, threads = 1))
  expect_match(said, "method = \"cvb0\" \\(which the default, method = \"auto\", picks .*lda_online\\(method = \"vb\"\\)",
               all = FALSE)
  expect_identical(updated$settings$method, "vb")
  # Made variational from the start, the fit updates without it.
  set.seed(1)
  variational <- lda_online(x, 2, passes = 5, method = "vb", threads = 1)
  expect_false(any(grepl("cvb0", messages_of(lda_update(variational, x, threads = 1)))))
})
