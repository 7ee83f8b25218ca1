# Results a user reads from a fit: new documents are inferred, not matched
# to training documents by name; summaries describe the whole fit; inputs
# that are not counts and fits without document topics get errors that say
# what to do; what is left out of a result is said.

# The topic of each (document, term) pair of `counts` under topic vectors
# `gamma`, computed from digamma directly.
pair_topics <- function(fit, gamma, counts) {
  e_log <- function(m) digamma(m) - digamma(rowSums(m))
  cells <- which(counts != 0, arr.ind = TRUE)
  cells <- cells[order(cells[, 1], cells[, 2]), , drop = FALSE]
  w <- match(colnames(counts)[cells[, 2]], colnames(fit$lambda))
  max.col(e_log(gamma)[cells[, 1], , drop = FALSE] + t(e_log(fit$lambda))[w, , drop = FALSE],
          "first")
}

sorted_pairs <- function(pairs) {
  pairs <- as.data.frame(pairs, stringsAsFactors = FALSE)
  pairs[order(match(pairs$document, unique(pairs$document)),
              match(pairs$term, unique(pairs$term))), ]
}

# gamma of new documents from their own fixed point.
infer_gamma_of <- function(fit, counts) {
  borvik.tane:::infer_gamma(borvik.tane:::counts_on_fit_terms(counts, fit, "x"),
                            fit$lambda, fit$settings$alpha, fit$settings$max_iter, 1)
}

# The long table tidytext::tidy() makes of a matrix without row names:
# integer document ids (row numbers), term and count.
integer_id_table <- function(m) {
  cells <- which(m != 0, arr.ind = TRUE)
  data.frame(document = unname(cells[, 1]), term = colnames(m)[cells[, 2]],
             count = m[cells], stringsAsFactors = FALSE)
}

test_that("augment() infers new documents whatever their names, and matches its own by id", {
  x <- kinds_corpus()
  unnamed <- x
  rownames(unnamed) <- NULL
  set.seed(1)
  fit <- lda_online(unnamed[1:20, ], k = 3, threads = 1)  # documents doc1 ... doc20
  held_out <- unnamed[21:24, ]
  cases <- list(
    # Rows without names are new documents, not doc1 ... doc4 of the fit.
    list(given = list(held_out), gamma = infer_gamma_of(fit, held_out), counts = held_out),
    list(given = list(newdata = held_out), gamma = infer_gamma_of(fit, held_out), counts = held_out),
    # Named rows are new documents too, even under the fit's own names.
    list(given = list(newdata = `rownames<-`(held_out, paste0("doc", 1:4))),
         gamma = infer_gamma_of(fit, held_out), counts = held_out),
    # A (document, term, count) table with integer ids, as tidytext's tidy()
    # of the training matrix gives it, is the fit's own documents.
    list(given = list(integer_id_table(unnamed[1:20, ])), gamma = fit$gamma,
         counts = unnamed[1:20, ])
  )
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    pairs <- sorted_pairs(do.call(augment, c(list(fit), case$given)))
    expect_false(anyNA(pairs$.topic), info = i)
    expect_identical(pairs$.topic, pair_topics(fit, case$gamma, case$counts), info = i)
  }

  # Ids that are none of the fit's documents are refused, saying why; some
  # unknown ones are warned about.
  strangers <- integer_id_table(unnamed[1:3, ])
  strangers$document <- strangers$document + 100L
  expect_error(augment(fit, strangers), "None of the 3 documents of `data` is a document of the fit",
               class = "borvik_tane_input_error")
  some <- rbind(integer_id_table(unnamed[1:2, ]), strangers)
  expect_warning(out <- augment(fit, some), "3 of the 5 documents of `data` are not documents of the fit",
                 class = "borvik_tane_warning")
  expect_identical(is.na(out$.topic), some$document > 100)
  # Held-out documents tidied on their own get ids 1, 2, ... as well: a
  # document whose pairs count more words than the fit's document of that
  # id has is not that document, and is not given its topics.
  longer <- rbind(held_out[1, ] + unnamed[1, ] + 1, unnamed[2, ])
  tidied <- integer_id_table(longer)
  expect_warning(out <- augment(fit, tidied),
                 "1 of the 2 documents of `data` counts more words than the fit's document of its id",
                 class = "borvik_tane_unknown_pairs")
  expect_identical(is.na(out$.topic), tidied$document == 1)
  expect_error(augment(fit, integer_id_table(longer[1, , drop = FALSE])),
               "The 1 documents of `data` count more words than the fit's documents of their ids",
               class = "borvik_tane_input_error")
  expect_error(augment(fit, held_out, newdata = held_out), "not both",
               class = "borvik_tane_input_error")
  # Documents of repeated names cannot be told apart by id.
  repeated <- fit
  rownames(repeated$gamma)[2] <- "doc1"
  rownames(repeated$doc_topic)[2] <- "doc1"
  expect_error(augment(repeated, integer_id_table(unnamed[1:2, ])),
               "The fit's documents have repeated names \\('doc1'\\)",
               class = "borvik_tane_input_error")
  expect_false(anyNA(augment(repeated, newdata = held_out)$.topic))
})

test_that("after lda_update() every summary describes the whole fit", {
  kinds <- fit_kinds()
  up <- kinds$updated
  first <- kinds$batch
  expect_identical(nrow(up$history), 2L)
  documents <- sum(up$history$documents)
  words <- sum(up$history$words)
  row <- as.data.frame(glance(up))
  expect_equal(row$updates, up$updates)
  expect_gt(row$updates, first$updates)
  expect_identical(c(row$documents, row$words), c(documents, words))
  expect_match(utils::capture.output(print(up))[1],
               sprintf("%d documents, %d terms, %s words", documents, ncol(up$lambda),
                       format(words, big.mark = ",")), fixed = TRUE)
  expect_identical(summary(up)$overview$documents, documents)
  skip_if_not_installed("LDAvis")
  args <- borvik.tane:::ldavis_inputs(up)
  expect_equal(sum(args$doc.length), sum(args$term.frequency))
  expect_equal(sum(args$term.frequency), words)
})

test_that("texts and tokens are refused with how to make counts; .rds paths are a stream", {
  texts <- c("the jury said", "an election was held")
  folder <- tempfile("paths")
  dir.create(folder)
  path <- file.path(folder, "chunk1.rds")
  saveRDS(kinds_corpus(), path)
  cases <- list(
    list(x = texts, says = "`x` is a character vector of 2 texts, not counts"),
    list(x = list(c("the", "jury"), c("an", "election")), says = "`x` is a list of character vectors \\(tokens\\), not counts"),
    list(x = file.path(folder, "missing.rds"), says = "the file .* does not exist")
  )
  if (requireNamespace("quanteda", quietly = TRUE)) {
    cases <- c(cases, list(list(x = quanteda::tokens(texts),
                                says = "`x` is a quanteda `tokens` object, not counts")))
  }
  for (case in cases) {
    err <- expect_error(lda_online(case$x, k = 2), case$says, class = "borvik_tane_input_error")
    if (!grepl("does not exist", case$says)) {
      expect_match(conditionMessage(err), "quanteda::dfm()", fixed = TRUE)
      expect_match(conditionMessage(err), "tidytext::cast_sparse()", fixed = TRUE)
    }
  }
  set.seed(1)
  fit <- lda_online(path, k = 2, passes = 1, batch_size = 8, threads = 1)
  expect_identical(fit$history$documents, 24)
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

test_that("what a result leaves out is said: topics not drawn, documents with no known word", {
  x <- kinds_corpus()
  set.seed(1)
  fit <- lda_online(x, k = 14, threads = 1)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_message(top <- plot(fit, n = 3), "12 of the 14 topics are drawn: .*`topics =`",
                 class = "borvik_tane_message")
  expect_identical(ncol(top), 12L)
  expect_silent(plot(fit, topics = 13:14, n = 3))

  unknown <- matrix(c(1, 0, 2, 0, 3, 1), nrow = 2,
                    dimnames = list(c("known", "strange"), c("a_1", "zz_1", "zz_2")))
  expect_warning(theta <- predict(fit, unknown, threads = 1),
                 "1 of the 2 documents of `newdata` has no word of the fit's terms",
                 class = "borvik_tane_unknown_terms")
  expect_equal(unname(theta["strange", ]), rep(1 / 14, 14))
  expect_silent(predict(fit, x[1:2, ], threads = 1))
})
