# What a user does with a fit: terms, predict, perplexity, print, plot.

planted_fit <- function(seed = 11, passes = 30, ...) {
  set.seed(seed)
  planted <- planted_corpus(...)
  fit <- lda_online(planted$counts, k = length(unique(planted$owner)),
                    passes = passes, batch_size = 10, alpha = 0.5)
  list(fit = fit, counts = planted$counts, owner = planted$owner)
}

test_that("terms() ranks each topic's terms by probability", {
  lambda <- rbind(c(5, 1, 3, 2), c(1, 2, 1, 9))
  counts <- matrix(1, 2, 4, dimnames = list(NULL, c("w", "x", "y", "z")))
  fit <- fit_from_lambda(lambda, counts)
  expect_identical(terms(fit, 3),
                   matrix(c("w", "y", "z", "z", "x", "w"), 3,
                          dimnames = list(NULL, c("topic1", "topic2"))))
  # At most every term, and the stats generic dispatches.
  expect_identical(dim(stats::terms(fit, 10)), c(4L, 2L))
  expect_error(terms(fit, 0), "`n` must be", class = "borvik_tane_input_error")
})

test_that("terms() by relevance weighs the lift against the probability", {
  # Term "rare" is probable in topic 1 only relative to its tiny corpus share.
  lambda <- rbind(c(50, 40, 10, 1e-3), c(50, 1, 10, 60))
  counts <- rbind(c(100, 2, 20, 0), c(100, 2, 20, 0))
  dimnames(counts) <- list(NULL, c("common", "rare", "mid", "unseen"))
  fit <- fit_from_lambda(lambda, counts)
  expect_identical(terms(fit, 1, lambda = 1)[1, ], c(topic1 = "common", topic2 = "unseen"))
  expect_identical(terms(fit, 1, lambda = 0)[1, "topic1"], c(topic1 = "rare"))
  # A term that never occurs has no share, so cannot be ranked by lift; it
  # goes last rather than first, however probable in the topic.
  expect_identical(terms(fit, 4, lambda = 0.6)[4, "topic2"], c(topic2 = "unseen"))
  expect_error(terms(fit, 2, lambda = 1.5), "`lambda` must be a single number between 0 and 1",
               class = "borvik_tane_input_error")
})

test_that("predict() runs each document's fixed point as a plain loop would", {
  # Loosely separated random topics, so that documents need many iterations
  # and stop at different ones.
  set.seed(4)
  lambda <- matrix(rgamma(3 * 12, shape = 1) + 0.1, 3, 12,
                   dimnames = list(paste0("topic", 1:3), paste0("w", 1:12)))
  new_docs <- matrix(rpois(6 * 12, 1.5), 6, 12,
                     dimnames = list(paste0("new", 1:6), colnames(lambda)))
  new_docs[4, ] <- 0  # a document without words
  fit <- fit_from_lambda(lambda, new_docs, alpha = 0.2)
  expected <- plain_gamma(new_docs, lambda, alpha = 0.2, max_iter = 100)
  gamma <- infer_gamma(count_matrix(new_docs), lambda, 0.2, 100)
  expect_equal(unname(gamma), unname(expected), tolerance = 1e-10)
  # Neither must the number of threads, nor tiny blocks in the R version.
  expect_identical(infer_gamma(count_matrix(new_docs), lambda, 0.2, 100, threads = 3),
                   gamma)
  small_blocks <- infer_gamma_r(count_matrix(new_docs), lambda, 0.2, 100,
                                max_cells = 3)
  expect_equal(small_blocks, gamma, tolerance = 1e-10)
  # Capping the iterations stops every document at that count.
  expect_equal(unname(infer_gamma(count_matrix(new_docs), lambda, 0.2, 3)),
               unname(plain_gamma(new_docs, lambda, 0.2, 3)),
               tolerance = 1e-10)
  # Document 4 has no words: equal proportions, and a warning that says so.
  expect_warning(proportions <- predict(fit, new_docs),
                 "1 of the 6 documents of `newdata` has no word of the fit's terms",
                 class = "borvik_tane_unknown_terms")
  expect_equal(proportions, gamma / rowSums(gamma))
  expect_identical(dimnames(proportions), list(rownames(new_docs), rownames(lambda)))
  expect_equal(unname(proportions[4, ]), rep(1 / 3, 3))
})

test_that("predict() matches new documents' terms to the fit's by name", {
  planted <- planted_fit(passes = 2)
  docs <- planted$counts[1:6, ]
  reference <- predict(planted$fit, docs)
  shuffled <- docs[, rev(seq_len(ncol(docs)))]
  extra <- cbind(shuffled, unknown = 5)
  expect_equal(predict(planted$fit, extra), reference)
  expect_equal(predict(planted$fit, as_long_table(extra)), reference)
  # Without names, columns are taken in the fit's order.
  expect_equal(predict(planted$fit, unname(docs)), unname(reference),
               ignore_attr = TRUE)
  expect_error(predict(planted$fit, unname(extra)),
               "`newdata` has no term \\(column\\) names.* 17 columns but the fit has 16 terms",
               class = "borvik_tane_input_error")
  expect_error(predict(planted$fit, matrix(1, 1, 2, dimnames = list(NULL, c("p", "q")))),
               "`newdata` shares no term names with the fit",
               class = "borvik_tane_input_error")
  expect_error(predict(planted$fit, -docs), "`newdata` holds negative counts",
               class = "borvik_tane_input_error")
  expect_identical(predict(planted$fit), planted$fit$doc_topic)
})

test_that("predict() on the training documents recovers their topic proportions", {
  planted <- planted_fit()
  predicted <- predict(planted$fit, planted$counts)
  expect_lt(max(abs(predicted - planted$fit$doc_topic)), 1e-4)
  # Every planted document is almost all its own topic.
  expect_true(all(apply(predicted, 1, max) > 0.95))
})

test_that("the perplexity bound is the evidence lower bound per word", {
  planted <- planted_fit(passes = 2)
  docs <- planted$counts[c(2, 14, 19), ]
  lambda <- planted$fit$lambda
  alpha <- planted$fit$settings$alpha
  gamma <- infer_gamma(count_matrix(docs), lambda, alpha, 100)
  bound <- plain_bound(docs, gamma, lambda, alpha)
  expect_equal(perplexity(planted$fit, docs, method = "bound"), exp(-bound / sum(docs)),
               tolerance = 1e-10)
  # The fixed point maximises the bound over the topic vectors.
  for (scale in c(0.8, 1.25)) {
    expect_lt(plain_bound(docs, gamma * scale, lambda, alpha), bound)
  }
})

test_that("plug-in and completion perplexity are the vocabulary size under uniform topics", {
  counts <- matrix(c(3, 0, 1, 2, 5, 0, 1, 1), 2,
                   dimnames = list(NULL, paste0("w", 1:4)))
  fit <- fit_from_lambda(matrix(2, 3, 4), counts)
  for (method in c("plugin", "completion")) {
    expect_equal(perplexity(fit, counts, method = method), 4, info = method)
    # Unknown terms are left out of the words as well as of the likelihood,
    # and a message gives their share: 14 of the 27 words.
    expect_message(
      expect_equal(perplexity(fit, cbind(counts, other = 7), method = method), 4, info = method),
      "^52% of the words of `newdata` \\(14 of 27\\) are of terms the fit does not know",
      class = "borvik_tane_unknown_terms"
    )
  }
  expect_error(perplexity(fit, counts * 0), "`newdata` holds no words",
               class = "borvik_tane_input_error")
  expect_error(perplexity(fit, counts, method = "exact"), "should be one of")
})

test_that("perplexity falls as the fit improves and is lowest at the planted k", {
  set.seed(21)
  planted <- planted_corpus(topics = 3, docs_per_topic = 20)
  train <- planted$counts[c(TRUE, FALSE), ]
  held_out <- planted$counts[c(FALSE, TRUE), ]
  fit_k <- function(k, passes) {
    set.seed(5)
    lda_online(train, k = k, passes = passes, batch_size = 10, alpha = 0.1)
  }
  for (method in c("completion", "bound", "plugin")) {
    expect_lt(perplexity(fit_k(3, 20), train, method = method),
              perplexity(fit_k(3, 1), train, method = method))
    expect_lt(perplexity(fit_k(3, 20), held_out, method = method),
              perplexity(fit_k(1, 20), held_out, method = method))
  }
})

test_that("print() shows the sizes, the settings and the top terms", {
  planted <- planted_fit(passes = 5)
  output <- capture.output(returned <- print(planted$fit, n = 3))
  expect_identical(returned, planted$fit)
  expect_match(output[1], "2 topics, 20 documents, 16 terms, 1,200 words")
  expect_match(output[2], "passes = 5, batch_size = 10, .*alpha = 0.5")
  top <- terms(planted$fit, 3)
  for (topic in colnames(top)) {
    line <- grep(paste0("^", topic, " "), output, value = TRUE)
    expect_length(line, 1)
    expect_match(line, paste(top[, topic], collapse = ", "), fixed = TRUE)
    # Each planted topic holds half of the words.
    expect_match(line, "(50%)", fixed = TRUE)
  }
})

test_that("plot() draws the chosen topics and restores the graphics settings", {
  planted <- planted_fit(passes = 5)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  before <- graphics::par("mfrow", "mai")
  shown <- plot(planted$fit, topics = c("topic2", "topic1"), n = 4)
  expect_identical(shown, terms(planted$fit, 4)[, c("topic2", "topic1")])
  expect_identical(graphics::par("mfrow", "mai"), before)
  expect_error(plot(planted$fit, topics = 3), "`topics` must be topic numbers between 1 and 2",
               class = "borvik_tane_input_error")
  expect_error(plot(planted$fit, topics = "topic9"), "unknown topics: 'topic9'",
               class = "borvik_tane_input_error")
})

test_that("arguments a method does not use are refused where they change the result, else warned about", {
  planted <- planted_fit(passes = 2)
  fit <- planted$fit
  held <- planted$counts[1:3, ]
  refused <- list(
    list(call = quote(predict(fit, new_data = held)),
         pattern = "`new_data` is not an argument of predict\\(\\) on a fit: did you mean `newdata`\\?"),
    list(call = quote(predict(fit, held, maxiter = 1)), pattern = "did you mean `max_iter`\\?"),
    list(call = quote(predict(fit, held, type = "prob")),
         pattern = "predict\\(\\) on a fit has no argument `type` \\(predict\\(\\) on a fit takes `newdata`, `max_iter` and `threads`\\)"),
    list(call = quote(predict(fit, held, 10, 1, 3)),
         pattern = "predict\\(\\) on a fit got 1 argument\\(s\\) more than it takes"),
    list(call = quote(terms(fit, 3, lamda = 0.1)), pattern = "`lamda` .* did you mean `lambda`\\?"),
    list(call = quote(terms(fit, 3, Lambda = 0.1)), pattern = "`Lambda` .* did you mean `lambda`\\?"),
    list(call = quote(perplexity(fit, held, methd = "plugin")), pattern = "`methd` .* did you mean `method`\\?"),
    list(call = quote(perplexity(fit, held, max_iters = 3)), pattern = "did you mean `max_iter`\\?"),
    list(call = quote(perplexity(fit, held, method = "exact")),
         pattern = "`method` should be one of \"completion\", \"bound\" or \"plugin\", not \"exact\""),
    list(call = quote(perplexity(fit, method = "plugin")), pattern = "`newdata` is missing"),
    list(call = quote(plot(fit, lamda = 0.5)),
         pattern = "`lamda` is not an argument of plot\\(\\) on a fit: did you mean `lambda`\\?"),
    list(call = quote(plot(fit, main = "all")), pattern = "plot\\(\\) on a fit sets `main` itself"),
    list(call = quote(plot(fit, horiz = FALSE, names.arg = "a")),
         pattern = "sets `horiz` and `names.arg` itself .*leave them out"),
    list(call = quote(plot(fit, 1:2, 3, 1, "red", 12, FALSE, "extra")),
         pattern = "passes its further arguments to barplot\\(\\) by name"),
    list(call = quote(plot(fit, per_page = 0)), pattern = "`per_page` must be a single whole number"),
    list(call = quote(plot(fit, ask = NA)), pattern = "`ask` must be TRUE or FALSE")
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (case in refused) {
    expect_error(eval(case$call), case$pattern, class = "borvik_tane_input_error",
                 info = deparse(case$call))
  }
  # print() only shows: base R's chkDots() warning, and the print still happens.
  expect_warning(output <- capture.output(print(fit, digits = 3)),
                 "print\\(\\) of a fit: extra argument 'digits' will be disregarded$",
                 class = "borvik_tane_unused_argument")
  expect_identical(output, capture.output(print(fit)))
  expect_warning(capture.output(print(fit, 4, nn = 3, 5)),
                 "extra arguments 'nn', \\(unnamed\\) will be disregarded \\(did you mean `n`\\?\\)")
  # Arguments meant for barplot() still reach it, and the right names work.
  expect_silent(plot(fit, border = "black", xlim = c(0, 1), density = 20, cex.names = 0.5))
  expect_equal(predict(fit, newdata = held, max_iter = 5), predict(fit, held, 5))
  expect_identical(terms(fit, n = 2, lambda = 0.5), terms(fit, 2, 0.5))
})

test_that("plot() draws any term names and any number of topics, page by page", {
  # Five topics, each led by one awkward name (the issue's), and a sixth term.
  latin1 <- "na\xefve"
  Encoding(latin1) <- "latin1"
  bytes <- "raw\xff\xfebytes"
  Encoding(bytes) <- "bytes"
  awkward <- c(invalid_utf8 = "caf\xe9", bytes = bytes, long = strrep("abcdefghij", 30),
               latin1 = latin1, control = "tab\there", other = "plain")
  lambda <- diag(99, 6)[1:5, ] + 1
  counts <- matrix(1, 2, 6, dimnames = list(NULL, awkward))
  fit <- fit_from_lambda(lambda, counts)
  for (type in c("pdf", "png")) {
    file <- tempfile(fileext = paste0("-%03d.", type))
    if (type == "pdf") grDevices::pdf(file, onefile = FALSE) else grDevices::png(file)
    shown <- plot(fit, topics = 1:5, n = 2)
    grDevices::dev.off()
    expect_identical(shown[1, ], setNames(unname(awkward[1:5]), paste0("topic", 1:5)))
    expect_length(Sys.glob(sub("%03d", "*", file, fixed = TRUE)), 1)
    unlink(Sys.glob(sub("%03d", "*", file, fixed = TRUE)))
  }
  labels <- displayable_text(awkward)
  expect_true(all(validUTF8(labels)))
  expect_identical(labels[c("invalid_utf8", "bytes", "latin1", "control")],
                   c(invalid_utf8 = "caf<e9>", bytes = "raw<ff><fe>bytes",
                     latin1 = "na\u00efve", control = "tab here"))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  cut <- fitted_labels(labels, inches = 2, cex = 0.8)
  expect_match(cut[["long"]], "^abcdefghij.*\\.\\.\\.$")
  expect_lte(graphics::strwidth(cut[["long"]], units = "inches", cex = 0.8), 2)
  expect_identical(cut[-3], labels[-3])

  # 200 topics: 17 pages of at most 12 panels; a device too small for the
  # panels of a page is an error that says what to do.
  many <- fit_from_lambda(matrix(stats::rgamma(200 * 6, 1), 200, 6), counts)
  file <- tempfile(fileext = "-%03d.png")
  grDevices::png(file, width = 800, height = 800)
  before <- graphics::par("mfrow", "mai", "cex")
  shown <- plot(many, topics = 1:200, n = 3)
  expect_identical(graphics::par("mfrow", "mai", "cex"), before)
  grDevices::dev.off()
  expect_identical(dim(shown), c(3L, 200L))
  expect_length(Sys.glob(sub("%03d", "*", file, fixed = TRUE)), 17)
  unlink(Sys.glob(sub("%03d", "*", file, fixed = TRUE)))
  grDevices::pdf(NULL, width = 2, height = 2)
  expect_error(plot(many, topics = 1:12),
               "The graphics device \\(2.0 x 2.0 in\\) is too small for 3 rows of 4 panels: .*smaller `per_page` \\(now 12\\)",
               class = "borvik_tane_input_error")
  expect_silent(plot(many, topics = 1:12, per_page = 1))
  grDevices::dev.off()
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
  # A document without a known word keeps the prior's mean.
  alpha <- rep_len(fit$settings$alpha, 14)
  expect_equal(unname(theta["strange", ]), alpha / sum(alpha))
  expect_silent(predict(fit, x[1:2, ], threads = 1))
})
