# tidy(), augment(), glance() in tidytext's conventions, and as_ldavis().

tidier_fit <- function() {
  set.seed(4)
  lda_online(brown_dtm[c(1:60, 3001:3060), ], k = 3, passes = 3)
}

plain_table <- function(x) {
  as.data.frame(x, stringsAsFactors = FALSE)
}

test_that("tidy() gives the beta and gamma matrices as long tables", {
  fit <- tidier_fit()
  k <- 3L
  cases <- list(
    list(args = list(), columns = c("topic", "term", "beta"),
         rows = k * ncol(fit$lambda), values = fit$topic_word),
    list(args = list(matrix = "beta", log = TRUE), columns = c("topic", "term", "beta"),
         rows = k * ncol(fit$lambda), values = log(fit$topic_word)),
    list(args = list(matrix = "gamma"), columns = c("document", "topic", "gamma"),
         rows = nrow(fit$gamma) * k, values = fit$doc_topic)
  )
  for (case in cases) {
    table <- plain_table(do.call(tidy, c(list(fit), case$args)))
    info <- paste(names(case$args), case$args, collapse = ", ")
    expect_identical(names(table), case$columns, info = info)
    expect_identical(nrow(table), case$rows, info = info)
    expect_type(table$topic, "integer")
    value <- table[[case$columns[3]]]
    other <- table[[setdiff(case$columns[1:2], "topic")]]
    expect_type(other, "character")
    # Each row holds its own cell of the matrix: look every row up by name.
    cell <- if (case$columns[1] == "topic") cbind(table$topic, match(other, colnames(fit$lambda)))
            else cbind(match(other, rownames(fit$gamma)), table$topic)
    expect_equal(value, case$values[cell], info = info)
  }
  beta <- plain_table(tidy(fit))
  # Topics vary fastest, as tidytext writes them; each topic's betas sum to 1.
  expect_identical(beta$topic[1:6], c(1:3, 1:3))
  expect_identical(beta$term[1:6], rep(colnames(fit$lambda)[1:2], each = 3))
  expect_equal(as.vector(tapply(beta$beta, beta$topic, sum)), rep(1, k))
  gamma <- plain_table(tidy(fit, matrix = "gamma"))
  expect_identical(gamma$document[1:2], rownames(fit$gamma)[1:2])
  expect_equal(as.vector(tapply(gamma$gamma, gamma$document, sum)),
               rep(1, nrow(fit$gamma)))

  expect_error(tidy(fit, matrix = "theta"), "`matrix` should be one of \"beta\" or \"gamma\", not \"theta\"",
               class = "borvik_tane_input_error")
  # As match.arg() would: a unique abbreviation stands for its choice.
  expect_identical(tidy(fit, matrix = "gam"), tidy(fit, matrix = "gamma"))
  expect_error(tidy(fit, log = NA), "`log` must be TRUE or FALSE",
               class = "borvik_tane_input_error")
})

test_that("augment() assigns each (document, term) its most likely topic", {
  fit <- tidier_fit()
  docs <- rownames(fit$gamma)
  words <- data.frame(
    document = c(docs[1], docs[1], docs[70], "unknown", docs[2]),
    term = c("jury", "church", "church", "jury", "no-such-term"),
    count = c(2, 1, 1, 1, 1), stringsAsFactors = FALSE
  )
  # The pairs left NA are warned about, naming what is unknown.
  expect_warning(
    augmented <- plain_table(augment(fit, words)),
    "1 of the 4 documents of `data` is not a document of the fit, and 1 of the 3 terms of `data` is not a term of the fit: their pairs get NA",
    class = "borvik_tane_unknown_pairs"
  )
  expect_identical(names(augmented), c(names(words), ".topic"))
  expect_identical(augmented[names(words)], words)

  # The topic of largest E[log theta_dk] + E[log beta_kw], from digamma
  # directly.
  e_log <- function(m) digamma(m) - digamma(rowSums(m))
  expected <- vapply(seq_len(nrow(words)), function(r) {
    d <- match(words$document[r], docs)
    w <- match(words$term[r], colnames(fit$lambda))
    if (is.na(d) || is.na(w)) return(NA_integer_)
    which.max(e_log(fit$gamma)[d, ] + e_log(fit$lambda)[, w])
  }, integer(1))
  expect_identical(augmented$.topic, expected)
  expect_identical(is.na(augmented$.topic), c(FALSE, FALSE, FALSE, TRUE, TRUE))

  # "doc" names the document column too, and counts in other forms become a
  # (document, term, count) table first.
  names(words)[1] <- "doc"
  expect_identical(suppressWarnings(plain_table(augment(fit, words)))$.topic, expected)
  counts <- brown_dtm[docs[c(1, 70)], ]
  from_matrix <- plain_table(augment(fit, counts))
  expect_identical(names(from_matrix), c("document", "term", "count", ".topic"))
  expect_identical(nrow(from_matrix), length(counts@x))
  expect_identical(sum(from_matrix$count), sum(counts))
  expect_false(anyNA(from_matrix$.topic))

  expect_error(augment(fit), "`data` must be given", class = "borvik_tane_input_error")
  expect_error(augment(fit, data.frame(a = 1, b = 2)), "needs a document column",
               class = "borvik_tane_input_error")
})

test_that("glance() is one row that counts dead topics", {
  fit <- tidier_fit()
  row <- plain_table(glance(fit))
  expect_identical(nrow(row), 1L)
  expect_identical(
    names(row),
    c("k", "documents", "terms", "words", "passes", "batch_size", "updates",
      "tau0", "kappa", "alpha", "eta", "schedule", "dead_topics", "min_topic_share",
      "max_topic_share", "bound", "perplexity")
  )
  expect_identical(row$documents, 120)
  # 120 documents: the automatic schedule is the batch one, a pass per update.
  expect_identical(row$schedule, "batch")
  expect_identical(row$updates, 3)
  expect_equal(row$words, sum(brown_dtm[c(1:60, 3001:3060), ]))
  shares <- colSums(fit$doc_topic * fit$doc_length) / sum(fit$doc_length)
  expect_identical(row$dead_topics, sum(shares < 0.005))
  expect_equal(c(row$min_topic_share, row$max_topic_share), range(shares))

  # A topic whose words all go to another is counted dead: it keeps only
  # its prior, 120 / 3 of 11,419 words.
  alpha <- fit$settings$alpha
  fit$gamma[, 1] <- fit$gamma[, 1] + fit$gamma[, 2] - alpha
  fit$gamma[, 2] <- alpha
  fit$doc_topic <- fit$gamma / rowSums(fit$gamma)
  row <- plain_table(glance(fit))
  expect_identical(row$dead_topics, 1L)
  expect_lt(row$min_topic_share, 0.005)
})

test_that("the tidy tables are tibbles when tibble is installed", {
  skip_if_not_installed("tibble")
  fit <- tidier_fit()
  for (table in list(tidy(fit), tidy(fit, matrix = "gamma"), glance(fit),
                     augment(fit, brown_dtm[1, , drop = FALSE]))) {
    expect_s3_class(table, "tbl_df")
  }
})

test_that("as_ldavis() builds LDAvis's JSON from the fit", {
  skip_if_not_installed("LDAvis")
  skip_if_not_installed("jsonlite")
  fit <- tidier_fit()
  json <- jsonlite::fromJSON(as_ldavis(fit, R = 7))
  expect_setequal(names(json), c("mdsDat", "tinfo", "token.table", "R",
                                 "lambda.step", "plot.opts", "topic.order"))
  expect_identical(json$R, 7L)
  expect_setequal(json$topic.order, 1:3)
  # Only terms of the training corpus are shown (the fit knows more).
  seen <- fit$term_frequency[fit$term_frequency > 0]
  expect_lt(length(seen), ncol(fit$lambda))
  expect_true(all(json$tinfo$Term %in% names(seen)))
  expect_true(all(json$token.table$Term %in% names(seen)))
  # Topic sizes follow the fit's topic shares, largest first.
  shares <- colSums(fit$doc_topic * fit$doc_length) / sum(fit$doc_length)
  expect_equal(json$mdsDat$Freq, 100 * unname(sort(shares, decreasing = TRUE)),
               tolerance = 1e-6)
})

test_that("as_ldavis() of one or two topics says what LDAvis's layout needs", {
  skip_if_not_installed("LDAvis")
  x <- kinds_corpus()
  for (k in 1:2) {
    set.seed(k)
    fit <- suppressWarnings(lda_online(x, k = k, threads = 1))
    expect_error(as_ldavis(fit), sprintf("LDAvis lays out at least 3 topics.*has %d", k),
                 class = "borvik_tane_input_error")
  }
  # Two topics can be laid out by a method of the caller's own.
  corners <- function(phi) cbind(c(0, 1), c(0, 0))
  expect_type(as_ldavis(fit, mds.method = corners), "character")
})

test_that("a missing suggested package is a clear error", {
  err <- expect_error(borvik.tane:::need_package("surely.not.installed.pkg", "as_ldavis()"),
                      class = "borvik_tane_missing_package")
  expect_identical(
    conditionMessage(err),
    "as_ldavis() needs the surely.not.installed.pkg package, which is not installed: install it with install.packages(\"surely.not.installed.pkg\")."
  )
  expect_error(as_ldavis(list()), "`fit` must be a fit from lda_online",
               class = "borvik_tane_input_error")
})
