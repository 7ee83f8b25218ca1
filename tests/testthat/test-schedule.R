# The schedules of lda_online(): which one "auto" picks, what each sets,
# what a given setting overrides, the warnings after a fit, how print() and
# plot() show dead topics and bars, and lda_update() of a batch fit.

# The arguments of every graphics::barplot() call made while `code` runs on
# a null device, as a list of lists.
record_barplots <- function(code) {
  seen <- new.env()
  seen$calls <- list()
  record <- function(height, main) {
    seen$calls[[length(seen$calls) + 1L]] <- list(height = height, main = main)
  }
  suppressMessages(trace(
    "barplot", where = asNamespace("graphics"), print = FALSE,
    tracer = substitute(RECORD(height, list(...)$main), list(RECORD = record))
  ))
  on.exit(suppressMessages(untrace("barplot", where = asNamespace("graphics"))))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  force(code)
  seen$calls
}

quiet_fit <- function(...) {
  suppressWarnings(lda_online(..., threads = 1), classes = "borvik_tane_warning")
}

test_that("the schedule and its settings are chosen and recorded as the table says", {
  x <- brown_dtm[1:120, ]
  online <- list(passes = 10L, batch_size = 128L, tau0 = 10, kappa = 0.7)
  batch <- list(passes = 50L, batch_size = 120L, tau0 = 0, kappa = 0)
  cases <- list(
    list(args = list(), schedule = "batch", steps = batch),
    list(args = list(passes = 3), schedule = "batch",
         steps = modifyList(batch, list(passes = 3L))),
    list(args = list(batch_size = 50), schedule = "online",
         steps = modifyList(online, list(batch_size = 50L))),
    list(args = list(tau0 = 5), schedule = "online",
         steps = modifyList(online, list(tau0 = 5))),
    list(args = list(kappa = 0.6), schedule = "online",
         steps = modifyList(online, list(kappa = 0.6))),
    list(args = list(schedule = "online"), schedule = "online", steps = online),
    list(args = list(schedule = "online", passes = 2, kappa = 0.9),
         schedule = "online",
         steps = modifyList(online, list(passes = 2L, kappa = 0.9))),
    list(args = list(schedule = "batch", batch_size = 40, tau0 = 1),
         schedule = "batch",
         steps = modifyList(batch, list(batch_size = 40L, tau0 = 1)))
  )
  for (case in cases) {
    label <- deparse(case$args)
    set.seed(1)
    fit <- do.call(quiet_fit, c(list(x, k = 3, max_iter = 5), case$args))
    expect_identical(fit$settings$schedule, case$schedule, label = label)
    expect_identical(fit$settings[names(case$steps)], case$steps, label = label)
    expect_identical(fit$updates,
                     case$steps$passes * as.integer(ceiling(120 / case$steps$batch_size)),
                     label = label)
    expect_identical(glance(fit)$schedule, case$schedule, label = label)
  }
})

test_that("the batch schedule is the routine with one full minibatch per pass and a step size of 1", {
  x <- brown_dtm[1:80, ]
  set.seed(4)
  auto <- quiet_fit(x, k = 3, passes = 2, method = "vb")
  set.seed(4)
  plain <- quiet_fit(x, k = 3, schedule = "online", passes = 2, batch_size = 80,
                     tau0 = 0, kappa = 0)
  expect_identical(auto$lambda, plain$lambda)
  expect_identical(auto$gamma, plain$gamma)
})

test_that("\"auto\" turns online by the documents alone, where 10 online passes make 2,000 updates, and for streams", {
  auto <- borvik.tane:::chosen_schedule
  # `passes` never changes the choice: a longer fit of the same corpus is
  # never switched to the other schedule (movie_review's 5,000 documents at
  # passes = 100 were fitted online, and half the topics died).
  cases <- data.frame(
    documents = c(120, 25472, 25473, 1e6, 12672, 12673, 2e5, 5000, 25472),
    passes = c(NA, NA, NA, NA, 20, 20, 1, 100, 1e4),
    expected = c("batch", "batch", "online", "online", "batch", "batch",
                 "online", "batch", "batch")
  )
  for (i in seq_len(nrow(cases))) {
    given <- if (is.na(cases$passes[i])) list() else list(passes = cases$passes[i])
    expect_identical(auto("auto", given, cases$documents[i]), cases$expected[i],
                     label = paste("row", i))
  }
  expect_identical(auto("auto", list(), NA_real_), "online")
  expect_identical(auto("batch", list(), 1e7), "batch")
  expect_identical(auto("online", list(), 10), "online")
  set.seed(2)
  long <- quiet_fit(brown_dtm[1:20, ], k = 2, passes = 2000, max_iter = 2)
  expect_identical(long$settings[c("schedule", "batch_size", "kappa")],
                   list(schedule = "batch", batch_size = 20L, kappa = 0))

  chunks <- list(brown_dtm[1:60, ], brown_dtm[61:120, ])
  set.seed(2)
  streamed <- quiet_fit(chunks, k = 3, passes = 1, max_iter = 5)
  expect_identical(streamed$settings$schedule, "online")
  expect_identical(streamed$settings$batch_size, 128L)
  # A step size of 1 on a stream would make each chunk replace the topics
  # the chunks before it taught: refused, with or without a batch_size.
  paths <- file.path(fresh_folder(), c("a.rds", "b.rds"))
  for (i in 1:2) saveRDS(chunks[[i]], paths[i])
  reader <- function(i) if (i <= 2L) chunks[[i]]
  refused <- list(
    list(chunks, schedule = "batch"),
    list(chunks, schedule = "batch", batch_size = 60),
    list(paths, schedule = "batch", batch_size = 200),
    list(reader, schedule = "batch", batch_size = 60),
    list(chunks, kappa = 0)
  )
  for (args in refused) {
    expect_error(do.call(lda_online, c(args, list(k = 3, threads = 1))),
                 "step size of 1.*each chunk.*replace",
                 class = "borvik_tane_input_error", info = deparse(args[-1]))
  }
  fit <- quiet_fit(chunks[[1]], k = 3, passes = 1)
  expect_error(lda_update(fit, chunks, kappa = 0, threads = 1),
               "^`kappa` = 0 gives a step size of 1.*each chunk.*replace",
               class = "borvik_tane_input_error")
  # A stream of one chunk is that chunk: its batch fit is the chunk's.
  set.seed(2)
  one <- quiet_fit(chunks[1], k = 3, schedule = "batch", batch_size = 60,
                   passes = 2, max_iter = 5)
  set.seed(2)
  plain <- quiet_fit(chunks[[1]], k = 3, schedule = "batch", passes = 2,
                     max_iter = 5)
  expect_identical(one$settings[c("schedule", "batch_size", "kappa")],
                   list(schedule = "batch", batch_size = 60L, kappa = 0))
  expect_identical(one$lambda, plain$lambda)
})

test_that("a bad schedule is refused by name", {
  expect_error(lda_online(brown_dtm[1:20, ], k = 2, schedule = "fast"),
               "schedule", class = "borvik_tane_input_error")
  expect_error(lda_online(brown_dtm[1:20, ], k = 2, passes = 0),
               "passes", class = "borvik_tane_input_error")
  expect_error(lda_online(brown_dtm[1:20, ], k = 2, kappa = -1),
               "kappa", class = "borvik_tane_input_error")
})

test_that("dead topics and few online updates get a classed warning that says what to change; a healthy fit none", {
  local_schedule_warnings()
  set.seed(1)
  planted <- planted_corpus(topics = 2, docs_per_topic = 10)$counts
  # Small priors (1 / k, where the default alpha = 1 keeps them alive) let
  # two of four topics of a variational fit die on two planted ones.
  set.seed(3)
  expect_warning(lda_online(planted, k = 4, alpha = 0.25, eta = 0.25, method = "vb",
                            threads = 1),
                 "2 of the 4 topics are dead.*fewer topics",
                 class = "borvik_tane_warning")
  set.seed(3)
  expect_warning(lda_online(brown_dtm[1:300, ], k = 3, schedule = "online",
                            passes = 1, threads = 1),
                 "only 3 minibatch updates.*schedule = \"batch\"",
                 class = "borvik_tane_warning")
  set.seed(3)
  expect_warning(lda_online(list(brown_dtm[1:300, ]), k = 3, passes = 1,
                            threads = 1),
                 "only 3 minibatch updates.*more passes",
                 class = "borvik_tane_warning")
  # Each warning speaks of the schedule the fit used, and its advice fits
  # that schedule: an online fit's dead topics do not come back with more
  # passes, and "batch" is the default only below 25,473 documents.
  advice <- list(
    list(args = list(planted, k = 4, schedule = "online", passes = 30),
         says = "topics are dead.*schedule = \"batch\".*`tau0`",
         never = "more passes"),
    list(args = list(planted, k = 4, passes = 30, alpha = 0.25, eta = 0.25,
                     method = "vb"),
         says = "topics are dead.*more passes", never = "tau0"),
    list(args = list(brown_dtm[1:300, ], k = 3, schedule = "batch",
                     batch_size = 100, passes = 2),
         says = "The batch schedule made only 6 minibatch updates.*Leave `batch_size`",
         never = "online schedule|schedule = \"batch\"")
  )
  for (case in advice) {
    set.seed(3)
    said <- character()
    withCallingHandlers(do.call(lda_online, c(case$args, list(threads = 1))),
                        borvik_tane_warning = function(w) {
                          said <<- c(said, conditionMessage(w))
                          invokeRestart("muffleWarning")
                        })
    expect_true(any(grepl(case$says, said)), info = paste(said, collapse = "\n"))
    expect_false(any(grepl(case$never, said)), info = paste(said, collapse = "\n"))
  }
  expect_identical(
    borvik.tane:::few_updates_advice(documents = 30000, stream = FALSE),
    borvik.tane:::few_updates_advice(documents = 300, stream = TRUE))

  healthy <- list(
    list(x = planted, k = 2),
    list(x = brown_dtm[1:400, ], k = 3),
    list(x = brown_dtm[1:400, ], k = 3, batch_size = 2, passes = 1)
  )
  for (case in healthy) {
    set.seed(3)
    expect_no_warning(do.call(lda_online, c(case, list(threads = 1))))
  }
  local_schedule_warnings(FALSE)
  set.seed(3)
  expect_no_warning(lda_online(planted, k = 4, threads = 1))
})

test_that("print() flags dead topics and counts them; plot() titles say so", {
  set.seed(1)
  planted <- planted_corpus(topics = 2, docs_per_topic = 10)$counts
  set.seed(3)
  dead_fit <- quiet_fit(planted, k = 4, alpha = 0.25, eta = 0.25, method = "vb")
  shares <- borvik.tane:::topic_shares(dead_fit)
  out <- capture.output(print(dead_fit))
  topic_lines <- grep("^topic[0-9]", out, value = TRUE)
  expect_length(topic_lines, 4)
  expect_identical(grepl(", dead)", topic_lines, fixed = TRUE), unname(shares < 0.005))
  expect_match(out[length(out)], "^2 of 4 topics are dead")

  set.seed(3)
  live_fit <- quiet_fit(planted, k = 2)
  expect_false(any(grepl("dead", capture.output(print(live_fit)))))

  drawn <- record_barplots(plot(dead_fit, n = 3))
  titles <- vapply(drawn, `[[`, "", "main")
  expect_identical(grepl(", dead)", titles, fixed = TRUE), unname(shares < 0.005))
})

test_that("plot() draws each topic's chosen terms in order of their probability", {
  set.seed(5)
  fit <- quiet_fit(brown_dtm[1:600, ], k = 4)
  reordered <- FALSE
  for (lambda in c(1, 0.3)) {
    bars <- record_barplots(drawn <- plot(fit, n = 8, lambda = lambda))
    heights <- lapply(bars, `[[`, "height")
    chosen <- terms(fit, n = 8, lambda = lambda)
    for (topic in seq_len(4)) {
      p <- fit$topic_word[topic, drawn[, topic]]
      expect_false(is.unsorted(rev(p)), label = paste(lambda, topic))
      expect_setequal(drawn[, topic], chosen[, topic])
      # barplot() draws its first bar lowest: the heights run upwards.
      expect_equal(unname(rev(heights[[topic]])), unname(p))
      reordered <- reordered || !identical(drawn[, topic], chosen[, topic])
    }
  }
  # The relevance ranking puts some terms out of probability order, so the
  # reordering was exercised.
  expect_true(reordered)
})

test_that("lda_update() of a batch fit goes on with the online step size and keeps its topics", {
  old <- brown_dtm[1:1500, ]
  new <- brown_dtm[1501:1600, ]
  set.seed(8)
  fit <- quiet_fit(old, k = 4, method = "vb")
  expect_identical(fit$settings$schedule, "batch")
  set.seed(9)
  expect_message(
    updated <- lda_update(fit, new, threads = 1),
    "step size is 1.*tau0 = 10 and kappa = 0.7 from update 51"
  )
  expect_identical(updated$settings[c("schedule", "tau0", "kappa")],
                   list(schedule = "online", tau0 = 10, kappa = 0.7))
  expect_identical(updated$updates, 51L)
  set.seed(9)
  replaced <- suppressMessages(lda_update(fit, new, kappa = 0, threads = 1))
  closeness <- function(a) diag(cor(t(a$topic_word), t(fit$topic_word)))
  expect_gt(min(closeness(updated)), 0.9)
  # kappa = 0 given: the step size of 1 puts the new documents' topics in
  # place of the fit's.
  expect_lt(min(closeness(replaced)), 0.8)

  # With kappa = 0 given, the update is the batch fit's next pass, bit for bit.
  A <- brown_dtm[1:100, ]
  set.seed(2)
  twice <- quiet_fit(A, k = 3, passes = 2, method = "vb")
  set.seed(2)
  once <- quiet_fit(A, k = 3, passes = 1, method = "vb")
  expect_silent(again <- lda_update(once, A, total_docs = nrow(A), kappa = 0,
                                    threads = 1))
  expect_identical(again$lambda, twice$lambda)
  expect_identical(again$settings[c("schedule", "kappa")],
                   list(schedule = "batch", kappa = 0))

  # An online fit keeps its own step size, with no message.
  set.seed(8)
  online <- quiet_fit(old, k = 4, schedule = "online", passes = 1)
  expect_no_message(again <- lda_update(online, new, threads = 1))
  expect_identical(again$settings[c("schedule", "tau0", "kappa")],
                   online$settings[c("schedule", "tau0", "kappa")])
})
