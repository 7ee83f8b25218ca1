# Every function that takes a fit reads every kind of fit right, or refuses
# it with the package's error saying what is wrong: no all-NA or mismatched
# result in silence.

topic_labels <- paste0("topic", 1:3)

# Whole-fit sizes, over every call that made the fit.
fit_documents <- function(fit) sum(fit$history$documents)
fit_words <- function(fit) sum(fit$history$words)

# What each function gives for a fit, and what must hold of it. `needs_docs`
# marks the functions that read the documents' topics the fit kept: for a
# fit that kept none they must give the package's error naming
# keep_doc_topic.
sweep_cases <- list(
  print = list(
    run = function(fit) utils::capture.output(print(fit)),
    check = function(out, fit) {
      expect_match(out[1], sprintf("%s documents", format(fit_documents(fit), big.mark = ",")),
                   fixed = TRUE)
      expect_match(out[1], sprintf("%d terms", ncol(fit$lambda)), fixed = TRUE)
    }),
  summary = list(
    run = function(fit) summary(fit),
    check = function(s, fit) {
      expect_s3_class(s, "summary.lda_online")
      expect_equal(s$overview$updates, fit$updates)
      expect_identical(s$overview$documents, fit_documents(fit))
      expect_identical(nrow(s$history), nrow(fit$history))
      expect_output(print(s), "minibatch updates")
    }),
  plot = list(
    run = function(fit) {
      grDevices::pdf(NULL)
      on.exit(grDevices::dev.off())
      plot(fit, n = 4)
    },
    check = function(top, fit) {
      expect_identical(dim(top), c(4L, 3L))
      expect_true(all(top %in% colnames(fit$lambda)))
    }),
  terms = list(
    run = function(fit) terms(fit, 5),
    check = function(top, fit) {
      expect_identical(colnames(top), topic_labels)
      # Each topic's first term is its most probable one.
      expect_identical(top[1, ], colnames(fit$topic_word)[max.col(fit$topic_word, "first")],
                       ignore_attr = TRUE)
    }),
  predict = list(
    run = function(fit) suppressWarnings(predict(fit, kinds_new_docs(), threads = 1)),
    check = function(theta, fit) {
      expect_identical(dimnames(theta), list(paste0("new", 1:3), topic_labels))
      expect_equal(unname(rowSums(theta)), rep(1, 3))
    }),
  predict_kept = list(
    needs_docs = TRUE,
    run = function(fit) predict(fit),
    check = function(theta, fit) {
      expect_identical(theta, fit$doc_topic)
      expect_false(is.null(theta))
    }),
  perplexity = list(
    run = function(fit) suppressMessages(perplexity(fit, kinds_new_docs(), threads = 1)),
    check = function(p, fit) {
      expect_true(is.finite(p) && p > 1 && p < ncol(fit$lambda) * 10)
    }),
  coherence = list(
    run = function(fit) suppressWarnings(coherence(fit, kinds_corpus(), n = 4)),
    check = function(score, fit) {
      expect_identical(names(score), topic_labels)
      expect_true(all(is.na(score) | (score >= -1 & score <= 1)))
      expect_false(all(is.na(score)))
    }),
  topic_diversity = list(
    run = function(fit) topic_diversity(fit, n = 4),
    check = function(d, fit) expect_true(d > 1 / 3 - 1e-12 && d <= 1)),
  tidy_beta = list(
    run = function(fit) as.data.frame(tidy(fit)),
    check = function(beta, fit) {
      expect_identical(nrow(beta), 3L * ncol(fit$lambda))
      expect_equal(as.vector(tapply(beta$beta, beta$topic, sum)), rep(1, 3))
    }),
  tidy_gamma = list(
    needs_docs = TRUE,
    run = function(fit) as.data.frame(tidy(fit, matrix = "gamma")),
    check = function(gamma, fit) {
      expect_identical(nrow(gamma), 3L * nrow(fit$doc_topic))
      expect_false(anyNA(gamma$document))
    }),
  augment_new = list(
    run = function(fit) {
      warned <- FALSE
      pairs <- withCallingHandlers(
        as.data.frame(augment(fit, newdata = kinds_new_docs())),
        borvik_tane_unknown_pairs = function(w) {
          warned <<- TRUE
          invokeRestart("muffleWarning")
        })
      attr(pairs, "warned") <- warned
      pairs
    },
    check = function(pairs, fit) {
      known <- pairs$term %in% colnames(fit$lambda)
      # Pairs of terms the fit does not know get NA, with a warning.
      expect_identical(attr(pairs, "warned"), !all(known))
      expect_true(all(known | is.na(pairs$.topic)))
      expect_false(anyNA(pairs$.topic[known]))
      expect_true(all(pairs$document %in% paste0("new", 1:3)))
    }),
  augment_kept = list(
    needs_docs = TRUE,
    run = function(fit) {
      docs <- if (kept_documents(fit)) rownames(fit$doc_topic) else "doc1"
      as.data.frame(augment(fit, data.frame(document = docs, term = colnames(fit$lambda)[1],
                                            stringsAsFactors = FALSE)))
    },
    check = function(pairs, fit) expect_false(anyNA(pairs$.topic))),
  glance = list(
    run = function(fit) as.data.frame(glance(fit)),
    check = function(row, fit) {
      expect_equal(row$updates, fit$updates)
      expect_identical(row$documents, fit_documents(fit))
      expect_identical(row$words, fit_words(fit))
      expect_identical(row$terms, ncol(fit$lambda))
    }),
  as_ldavis = list(
    run = function(fit) {
      skip_if_not_installed("LDAvis")
      borvik.tane:::ldavis_inputs(fit)
    },
    check = function(args, fit) {
      expect_equal(sum(args$doc.length), sum(args$term.frequency))
      expect_identical(nrow(args$theta), length(args$doc.length))
      expect_identical(ncol(args$phi), length(args$term.frequency))
      expect_equal(sum(args$term.frequency), fit_words(fit))
    }),
  lda_update = list(
    run = function(fit) {
      set.seed(9)
      # A checkpoint goes on with the stream it was written from.
      newdata <- if (is.null(fit$resume)) kinds_corpus()[1:10, ] else checkpoint_stream()
      suppressMessages(lda_update(fit, newdata, threads = 1))
    },
    check = function(up, fit) {
      expect_gt(up$updates, fit$updates)
      # A checkpoint finishes the call it was written by.
      caller <- if (is.null(fit$resume)) "lda_update" else fit$resume$caller
      expect_identical(up$history$call[nrow(up$history)], caller)
      expect_identical(up$updates, as.integer(sum(up$history$updates)))
    })
)

test_that("every function that takes a fit reads every kind of fit right, or refuses it", {
  kinds <- fit_kinds()
  for (kind in names(kinds)) {
    fit <- kinds[[kind]]
    for (name in names(sweep_cases)) {
      case <- sweep_cases[[name]]
      info <- paste(name, "of the", kind, "fit")
      result <- tryCatch(case$run(fit), borvik_tane_input_error = function(e) e)
      if (kind == "damaged") {
        expect_s3_class(result, "borvik_tane_damaged_fit")
        expect_match(conditionMessage(result), "damaged: its `lambda`", info = info)
      } else if (isTRUE(case$needs_docs) && !kept_documents(fit)) {
        expect_s3_class(result, "borvik_tane_no_doc_topic")
        expect_match(conditionMessage(result), "keep_doc_topic = TRUE", info = info)
      } else {
        expect_false(inherits(result, "error"), info = paste(info, ":", conditionMessage(result)))
        if (!inherits(result, "error")) case$check(result, fit)
      }
    }
  }
})

test_that("settings the package does not read are no damage", {
  fit <- fit_kinds()$batch
  fit$settings$note <- c("first", "try")
  fit$settings$made_by <- function() "me"
  out <- utils::capture.output(print(fit))
  expect_match(out[2], "^Settings: passes = [0-9]+, batch_size = .*, schedule = batch, method = vb *$")
  expect_s3_class(glance(fit), "data.frame")
})

# A fit damaged as a hand edit or a broken file leaves it, and the part of
# the error naming the damage.
damage_cases <- list(
  list(edit = function(f) { f$lambda[2, 3] <- -0.5; f }, says = "`lambda` has values that are not finite and positive"),
  list(edit = function(f) { f$lambda[1, 1] <- NaN; f }, says = "`lambda` has values that are not finite and positive"),
  list(edit = function(f) { f$lambda <- f$lambda[, -1]; f }, says = "`topic_word` does not match its `lambda`"),
  list(edit = function(f) { f$settings$max_iter <- -1; f }, says = "`settings$max_iter` must be a whole number of at least 1"),
  list(edit = function(f) { f$settings$alpha <- NULL; f }, says = "its `settings` lack a number for `alpha`"),
  list(edit = function(f) { f$settings$k <- 4; f }, says = "its `settings` do not match its `lambda`"),
  list(edit = function(f) { f$settings$k <- "3"; f }, says = "its `settings` do not match its `lambda`"),
  list(edit = function(f) { f$settings$k <- 3.5; f }, says = "its `settings` do not match its `lambda`"),
  list(edit = function(f) { f$updates <- 2.7; f }, says = "`updates` must be a whole number of at least 0"),
  list(edit = function(f) { f$settings$alpha <- 1e-320; f }, says = "`settings$alpha` must be at least the smallest normal double"),
  list(edit = function(f) { f$settings$eta <- 0; f }, says = "`settings$eta` must be at least the smallest normal double"),
  list(edit = function(f) { f$history$documents <- NA; f }, says = "its `history` does not count its documents and words"),
  list(edit = function(f) { f$history$words <- -5; f }, says = "its `history` does not count its documents and words"),
  list(edit = function(f) { f$history$words <- "many"; f }, says = "its `history` does not count its documents and words"),
  list(edit = function(f) { colnames(f$lambda)[2] <- NA; f }, says = "term names of its `lambda` are missing or repeated"),
  list(edit = function(f) { colnames(f$lambda)[2] <- colnames(f$lambda)[1]; f }, says = "term names of its `lambda` are missing or repeated"),
  list(edit = function(f) { f$topic_word <- f$topic_word[, 5:1]; f }, says = "`topic_word` does not match its `lambda`"),
  list(edit = function(f) { f$topic_word[1, ] <- 1 / ncol(f$lambda); f }, says = "`topic_word` does not match its `lambda`"),
  list(edit = function(f) { f$gamma <- f$gamma[-1, ]; f }, says = "`gamma`, `doc_topic` and `doc_length` do not match"),
  list(edit = function(f) { f$doc_topic[2, 1] <- NA; f }, says = "`gamma`, `doc_topic` and `doc_length` do not match"),
  list(edit = function(f) { f$term_frequency <- f$term_frequency[-1]; f }, says = "`term_frequency` does not match"),
  list(edit = function(f) { f$history$updates[1] <- 5; f }, says = "`history` does not add up to its `updates`"),
  list(edit = function(f) unclass(f), says = NULL)
)

test_that("a damaged fit is refused by every function the same way, naming the damage", {
  fit <- fit_kinds()$batch
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  calls <- list(
    print = function(f) print(f), summary = function(f) summary(f),
    terms = function(f) terms(f), plot = function(f) plot(f),
    predict = function(f) predict(f, kinds_corpus()), perplexity = function(f) perplexity(f, kinds_corpus()),
    coherence = function(f) coherence(f, kinds_corpus()), topic_diversity = function(f) topic_diversity(f),
    tidy = function(f) tidy(f), augment = function(f) augment(f, newdata = kinds_corpus()),
    glance = function(f) glance(f), as_ldavis = function(f) as_ldavis(f),
    lda_update = function(f) lda_update(f, kinds_corpus())
  )
  for (case in damage_cases) {
    damaged <- case$edit(fit)
    for (name in names(calls)) {
      if (is.null(case$says)) {
        # Without its class a list is no fit: the generics do not dispatch,
        # and the package's own functions say what they need.
        if (name %in% c("coherence", "topic_diversity", "as_ldavis", "lda_update")) {
          expect_error(calls[[name]](damaged), "must be a fit from lda_online",
                       class = "borvik_tane_input_error")
        }
        next
      }
      expect_error(calls[[name]](damaged), case$says, fixed = TRUE,
                   class = "borvik_tane_damaged_fit", info = paste(name, case$says))
    }
  }
  # The check costs a few passes over the topics x terms matrix, not per
  # document: the undamaged fit passes it.
  expect_silent(borvik.tane:::check_fit(fit))

  # A checkpoint from before a stream's first chunk has no terms: it is no
  # damage to lda_update(), which goes on from it, but nothing has topics
  # to rank yet, which the functions that rank terms say.
  empty <- structure(list(
    lambda = matrix(0, 3, 0, dimnames = list(topic_labels, NULL)),
    topic_word = matrix(0, 3, 0, dimnames = list(topic_labels, NULL)),
    settings = fit$settings, term_frequency = numeric(), updates = 0L,
    history = NULL, resume = list()), class = "lda_online")
  expect_silent(borvik.tane:::check_fit(empty))
  for (call in list(function() terms(empty), function() print(empty),
                    function() topic_diversity(empty))) {
    expect_error(call(), "no terms yet: it is a checkpoint", class = "borvik_tane_input_error")
  }
  empty$resume <- NULL
  expect_error(terms(empty), "damaged: its `lambda` has no terms", class = "borvik_tane_damaged_fit")
})

test_that("a fit without document topics says what is missing, or gives a result", {
  stream <- fit_kinds()$stream
  expect_null(stream$doc_topic)
  missing_docs <- list(
    function() predict(stream),
    function() tidy(stream, matrix = "gamma"),
    function() augment(stream, data.frame(document = "doc1", term = "a_1"))
  )
  for (call in missing_docs) {
    expect_error(call(), "kept no document topics .* keep_doc_topic = TRUE",
                 class = "borvik_tane_no_doc_topic")
  }
  # A checkpoint written within its first pass holds rows for the chunk in
  # progress whose documents the pass has not reached: zero topic
  # parameters, no proportions yet. What reads them says so.
  checkpoint <- fit_kinds()$checkpoint
  checkpoint$gamma[3:5, ] <- 0
  checkpoint$doc_topic[3:5, ] <- NaN
  for (call in list(function() predict(checkpoint),
                    function() tidy(checkpoint, matrix = "gamma"),
                    function() augment(checkpoint, data.frame(document = rownames(checkpoint$gamma)[1], term = "a_1")))) {
    expect_error(call(), "a checkpoint from before its fit reached 3 of its 24 documents",
                 class = "borvik_tane_no_doc_topic")
  }
  expect_false(anyNA(suppressWarnings(predict(checkpoint, kinds_new_docs(), threads = 1))))
  row <- as.data.frame(glance(stream))
  expect_identical(row$documents, 24)
  expect_identical(row$words, sum(stream$history$words))
  # The shares come from lambda, each topic's words learnt over the stream.
  expect_true(is.finite(row$min_topic_share) && row$min_topic_share > 0)
  expect_lt(row$max_topic_share, 1)
  skip_if_not_installed("LDAvis")
  args <- borvik.tane:::ldavis_inputs(stream)
  expect_equal(sum(args$doc.length), sum(args$term.frequency))
  expect_equal(unname(rowSums(args$theta)), 1)
})
