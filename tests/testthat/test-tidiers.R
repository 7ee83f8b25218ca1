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
      "tau0", "kappa", "alpha", "eta", "schedule", "method", "dead_topics", "min_topic_share",
      "max_topic_share", "bound", "perplexity")
  )
  expect_identical(row$documents, 120)
  # 120 documents: the automatic schedule is the batch one, a pass per update.
  expect_identical(row$schedule, "batch")
  expect_identical(row$updates, 3)
  expect_equal(row$words, sum(brown_dtm[c(1:60, 3001:3060), ]))
  # A topic's share: its expected words, gamma less the prior, over all.
  shares <- (colSums(fit$gamma) - nrow(fit$gamma) * fit$settings$alpha) /
    sum(fit$doc_length)
  expect_identical(row$dead_topics, sum(shares < 0.005))
  expect_equal(c(row$min_topic_share, row$max_topic_share), range(shares))

  # A topic whose words all go to another is counted dead: it keeps only
  # its prior, no words of its own.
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

# augment() of new documents and of the fit's own, against topics computed
# from digamma directly.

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

test_that("augment(type = \"token\") gives one row per token with its pair's topic", {
  set.seed(6)
  fit <- lda_online(brown_dtm[1:100, ], k = 3, passes = 2)
  x <- brown_dtm[1:3, ]
  pairs <- as.data.frame(augment(fit, x))
  tokens <- as.data.frame(augment(fit, x, type = "token"))
  expect_identical(nrow(tokens), as.integer(sum(x)))
  expect_identical(names(tokens), c("document", "term", ".topic"))
  # Every pair appears as often as its count, with the pair's topic.
  key <- function(table) paste(table$document, table$term, table$.topic)
  expect_identical(as.vector(table(key(tokens))[key(pairs)]), as.integer(pairs$count))
  # A table with tidytext's `n`, and one without a count (a row a token).
  counted <- data.frame(doc = c("ca01.1", "ca01.2"), term = c("jury", "county"), n = c(2, 0))
  expect_identical(as.data.frame(augment(fit, counted, type = "token"))$term, c("jury", "jury"))
  single <- data.frame(document = "ca01.1", term = c("jury", "county"))
  expect_identical(augment(fit, single, type = "token"), augment(fit, single))
  counted$n <- c(1.5, 1)
  expect_error(augment(fit, counted, type = "token"), "must be whole numbers",
               class = "borvik_tane_input_error")
  expect_error(augment(fit, single, type = "tokens"), "`type` should be one of",
               class = "borvik_tane_input_error")
})
