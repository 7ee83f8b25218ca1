# Long tables, ids and the less common containers: every input is read as
# its user meant it (the documents, terms and counts checked), or refused
# with an error that names the argument and says what to do.

# What a fit reads from `x`: its documents, terms and counts must be those
# of the base matrix `expected`.
expect_reads <- function(x, expected, label) {
  set.seed(1)
  fit <- lda_online(x, k = 2, passes = 1)
  expect_identical(rownames(fit$gamma), rownames(expected), label = label)
  expect_identical(colnames(fit$lambda), colnames(expected), label = label)
  expect_identical(fit$doc_length, rowSums(expected), label = label)
  expect_identical(as.matrix(count_matrix(x)), expected, label = label)
}

# An input error naming the argument, raised before any random draw.
expect_refused <- function(code, pattern, label) {
  set.seed(1)
  seed <- .Random.seed
  expect_error(code, pattern, class = "borvik_tane_input_error", label = label)
  expect_identical(.Random.seed, seed, label = label)
}

docs <- c("a", "a", "b")
words <- c("x", "y", "z")
n <- c(1, 2, 3)
abc_counts <- rbind(a = c(x = 1, y = 2, z = 0), b = c(x = 0, y = 0, z = 3))

test_that("a long table's columns are found by name, or by position only where that cannot be misread", {
  cases <- list(
    "term, doc, freq (issue)" = data.frame(term = words, doc = docs, freq = n),
    "tidytext's word, doc, n" = data.frame(word = words, doc = docs, n = n),
    "Term, Document, Count" = data.frame(Term = words, Document = docs, Count = n),
    "doc_id, feature, frequency" = data.frame(doc_id = docs, feature = words, frequency = n),
    "docid, token, value" = data.frame(value = n, docid = docs, token = words),
    "id, type, count" = data.frame(type = words, count = n, id = docs),
    "DOCUMENT, WORD, N" = data.frame(DOCUMENT = docs, WORD = words, N = n),
    "further columns ignored" = data.frame(book = "b1", doc = docs, word = words, n = n,
                                           tf_idf = c(0.5, 0.1, 0.2)),
    "three columns without role names" = data.frame(a = docs, b = words, c = n),
    "a role name where its position puts it" = data.frame(doc = docs, b = words, c = n),
    "the one unnamed column of three" = data.frame(n = n, w = words, doc = docs)
  )
  for (name in names(cases)) expect_reads(cases[[name]], abc_counts, name)
  # Factor levels still give the order, and documents or terms without counts.
  with_levels <- data.frame(Word = factor(words, c("z", "y", "x", "w")), doc = docs, N = n)
  expect_reads(with_levels, cbind(abc_counts[, 3:1], w = 0), "factor levels")
})

test_that("a long table that does not say which column is which is refused, saying how to say it", {
  wide <- as.data.frame(as.matrix(brown_dtm[1:50, 1:200]))
  # read.csv() of a document-term table: document names, then a column per
  # term, some of them words that name roles.
  csv_like <- data.frame(X = c("d1", "d2"), apple = c(1, 0), word = c(0, 2),
                         type = c(1, 1), value = c(3, 0))
  cases <- list(
    list(x = data.frame(doc = docs, term = words, count = n, doc = docs, check.names = FALSE),
         pattern = "`x` has 2 columns that could each be the document column: 'doc', 'doc'\\. Keep one"),
    list(x = data.frame(doc = docs, Document = docs, term = words, n = n),
         pattern = "could each be the document column: 'doc', 'Document'"),
    list(x = data.frame(doc = docs, term = words, count = n, n = n),
         pattern = "could each be the count column: 'count', 'n'"),
    list(x = data.frame(term = words, a = docs, b = n),
         pattern = "`x`'s columns 'term', 'a', 'b' do not say which holds the documents and counts \\(found: term 'term'\\)\\. Name them .*doc_id.* Or give exactly three columns, in the order document, term, count"),
    list(x = data.frame(a = docs, b = words, c = n, d = n),
         pattern = "'a', 'b', 'c', 'd' do not say which holds the documents, terms and counts\\."),
    list(x = data.frame(doc = docs, term = words),
         pattern = "`x` as a data.frame needs a document, a term and a count column; it has 2 column\\(s\\): 'doc', 'term'"),
    list(x = wide,
         pattern = "`x` is a data.frame of 200 numeric columns, which could be a wide table .*as.matrix\\(x\\)"),
    list(x = data.frame(doc = 1:3, term = 1:3, n = 1:3, weight = c(0.5, 0.2, 0.1)),
         pattern = "long table as its three columns, x\\[c\\(\"doc\", \"term\", \"n\"\\)\\]"),
    list(x = csv_like,
         pattern = "could each be the term column: 'word', 'type'.*If it is a wide table .*pass it as a matrix"),
    list(x = data.frame(doc = I(as.list(docs)), term = words, n = n),
         pattern = "`x`'s document column 'doc' must hold one id per row .*not a list column"),
    list(x = data.frame(doc = docs, term = words, n = I(as.list(n))),
         pattern = "`x`'s count column 'n' must be numeric, not a list column"),
    list(x = data.frame(doc = docs, term = words, n = as.character(n)),
         pattern = "count column 'n' must be numeric, not of type 'character'"),
    list(x = data.frame(doc = docs, term = words, n = factor(n)),
         pattern = "count column 'n' must be numeric, not of class 'factor'"),
    list(x = data.frame(doc = docs, term = c("x", NA, "z"), n = n),
         pattern = "`x`'s term column 'term' holds missing \\(NA\\) ids"),
    list(x = data.frame(doc = docs, term = c("x", "", "z"), n = n),
         pattern = "`x` has 1 empty \\(\"\"\\) term")
  )
  for (case in cases) {
    expect_refused(lda_online(case$x, k = 2), case$pattern, case$pattern)
  }
  # What the wide table's message says works.
  expect_reads(as.matrix(wide), as.matrix(brown_dtm[1:50, 1:200]), "as.matrix() of the wide table")
})

test_that("predict() and perplexity() read `newdata` by the same rules", {
  set.seed(2)
  fit <- lda_online(brown_dtm[1:60, ], k = 3, passes = 1)
  held <- as.matrix(brown_dtm[61:64, ])
  cells <- which(held != 0, arr.ind = TRUE)
  cells <- cells[order(cells[, 1]), ]  # documents in their order
  long <- data.frame(Word = colnames(held)[cells[, 2]], freq = held[cells],
                     document = rownames(held)[cells[, 1]])
  expect_equal(predict(fit, long), predict(fit, held))
  expect_equal(perplexity(fit, long), perplexity(fit, held))
  wide <- as.data.frame(held)
  expect_error(predict(fit, wide), "`newdata` is a data.frame of .* as.matrix\\(newdata\\)",
               class = "borvik_tane_input_error")
  expect_error(perplexity(fit, wide), "`newdata` is a data.frame of .* as.matrix\\(newdata\\)",
               class = "borvik_tane_input_error")
})

test_that("distinct ids stay distinct documents and terms, each named by its printed form", {
  at <- as.POSIXct("2024-01-01 10:00:00", tz = "UTC")
  cases <- list(
    "16 significant digits (issue)" = list(
      ids = c(1234567890123456, 1234567890123457),
      names = c("1234567890123456", "1234567890123457")),
    "17 significant digits" = list(
      ids = c(0.1, 0.1 + 2^-56), names = c("0.1", "0.10000000000000002")),
    "beyond 2^53" = list(ids = c(1e18, 1e18 + 128),
                         names = c("1e+18", "1.0000000000000001e+18")),
    "numbers as R prints them" = list(ids = c(10, 2.5, 1e-20), names = c("10", "2.5", "1e-20")),
    "integers" = list(ids = c(3L, 1L), names = c("3", "1")),
    "character that reads as numbers" = list(ids = c("01", "1"), names = c("01", "1")),
    "Date (issue)" = list(ids = as.Date(c("2024-02-29", "2024-03-01")),
                          names = c("2024-02-29", "2024-03-01")),
    "POSIXct, whole seconds" = list(ids = at + c(0, 1), names = c("2024-01-01 10:00:00", "2024-01-01 10:00:01")),
    "POSIXct within one second" = list(
      ids = at + c(0, 0.25), names = c("2024-01-01 10:00:00.00", "2024-01-01 10:00:00.25"))
  )
  if (requireNamespace("bit64", quietly = TRUE)) {
    cases[["integer64 (issue)"]] <- list(
      ids = bit64::as.integer64(c("1000000000000000000", "1000000000000000001")),
      names = c("1000000000000000000", "1000000000000000001"))
    # As doubles, these bit patterns are NaNs that compare alike.
    cases[["negative integer64"]] <- list(ids = bit64::as.integer64(c(-1, -2)), names = c("-1", "-2"))
  }
  for (name in names(cases)) {
    ids <- cases[[name]]$ids
    count <- as.double(seq_along(ids))
    as_documents <- data.frame(doc = ids, term = "w", count = count)
    expect_reads(as_documents, matrix(count, dimnames = list(cases[[name]]$names, "w")), name)
    as_terms <- data.frame(doc = "d", term = ids, count = count)
    expect_reads(as_terms, matrix(count, 1, dimnames = list("d", cases[[name]]$names)), name)
  }
  # Equal numbers are one id: 0 and -0 are the document "0".
  expect_reads(data.frame(doc = c(0, -0, 1), term = "w", count = 1:3),
               matrix(c(3, 3), dimnames = list(c("0", "1"), "w")), "signed zero")
})

test_that("predict() and perplexity() keep ids of 16 digits apart as well", {
  big <- c(1234567890123456, 1234567890123457)
  train <- data.frame(doc = rep(c("a", "b"), each = 2), term = c(big, big),
                      count = c(5, 1, 1, 5))
  set.seed(3)
  fit <- lda_online(train, k = 2, passes = 5, batch_size = 1)
  expect_identical(colnames(fit$lambda), c("1234567890123456", "1234567890123457"))
  new_docs <- data.frame(doc = big, term = big, count = c(4, 4))
  same_as_matrix <- matrix(c(4, 0, 0, 4), 2, dimnames = list(colnames(fit$lambda),
                                                              colnames(fit$lambda)))
  expect_identical(rownames(predict(fit, new_docs)), rownames(same_as_matrix))
  expect_equal(predict(fit, new_docs), predict(fit, same_as_matrix))
  expect_equal(perplexity(fit, new_docs), perplexity(fit, same_as_matrix))
})

test_that("ids that would lose their identity in their names are refused", {
  at <- as.POSIXct("2024-01-01 10:00:00", tz = "UTC")
  cases <- list(
    list(ids = structure(c(0, 0.5), class = "Date"), pattern = "'1970-01-01'"),
    list(ids = at + c(0, 3e-7), pattern = "'2024-01-01 10:00:00.0'")
  )
  for (case in cases) {
    expect_refused(lda_online(data.frame(doc = case$ids, term = "w", count = 1), k = 2),
                   paste0("`x`'s document column 'doc' holds distinct ids that print alike \\(",
                          case$pattern, "\\): give them as character"),
                   case$pattern)
  }
})

test_that("logical matrices are 0/1 counts in every container", {
  present <- matrix(c(TRUE, FALSE, TRUE, TRUE, FALSE, TRUE), 2,
                    dimnames = list(c("d1", "d2"), c("x", "y", "z")))
  expected <- present * 1
  containers <- list(
    base = present,
    lgCMatrix = Matrix::Matrix(present, sparse = TRUE),
    ngCMatrix = methods::as(Matrix::Matrix(present, sparse = TRUE), "nMatrix")
  )
  for (name in names(containers)) expect_reads(containers[[name]], expected, name)
  expect_refused(lda_online(matrix(c(TRUE, NA), 1), k = 2), "`x` holds missing \\(NA\\) counts", "NA")
})

test_that("a malformed simple_triplet_matrix is refused naming `x`", {
  triplets <- function(...) {
    parts <- list(i = c(1, 2, 2), j = c(1, 1, 3), v = c(2, 1, 4), nrow = 2, ncol = 3,
                  dimnames = list(c("d1", "d2"), c("x", "y", "z")))
    changes <- list(...)
    parts[names(changes)] <- changes
    structure(parts, class = "simple_triplet_matrix")
  }
  expect_reads(triplets(), rbind(d1 = c(x = 2, y = 0, z = 0), d2 = c(1, 0, 4)), "well formed")
  cases <- list(
    list(x = triplets(i = c(1, 5, 2)), pattern = "'i' must hold one whole number between 1 and nrow = 2 for each of the 3 values"),
    list(x = triplets(j = c(1, 1.5, 3)), pattern = "'j' must hold one whole number between 1 and ncol = 3"),
    list(x = triplets(v = c(2, 1, 4, 1)), pattern = "'i' must hold one whole number .* each of the 4 values in 'v'"),
    list(x = triplets(j = c(1, NA, 3)), pattern = "'j' must hold"),
    list(x = triplets(nrow = -1), pattern = "'nrow' must be a single whole number of at least 0, not -1"),
    list(x = triplets(ncol = "3"), pattern = "'ncol' must be a single whole number"),
    list(x = triplets(dimnames = list(c("d1", "d2"), c("x", "y"))),
         pattern = "it has 2 column names for 3 columns"),
    list(x = triplets(dimnames = "names"), pattern = "'dimnames' must be NULL or a list of two"),
    list(x = structure(list(i = 1, j = 1), class = "simple_triplet_matrix"),
         pattern = "it has no 'v', 'nrow' and 'ncol'"),
    list(x = structure(1:3, class = "simple_triplet_matrix"), pattern = "it has no 'i', 'j', 'v', 'nrow' and 'ncol'")
  )
  for (case in cases) {
    expect_refused(lda_online(case$x, k = 2),
                   paste0("`x` is a malformed simple_triplet_matrix: ", case$pattern), case$pattern)
  }
})

test_that("empty names are refused in every container", {
  m <- matrix(1:4, 2, dimnames = list(c("a", "b"), c("x", "y")))
  no_term <- m; colnames(no_term)[2] <- ""
  no_doc <- m; rownames(no_doc)[1] <- ""
  cases <- list(
    list(x = no_term, pattern = "`x` has 1 empty \\(\"\"\\) term \\(column\\) name\\(s\\), at position\\(s\\) 2"),
    list(x = Matrix::Matrix(no_term, sparse = TRUE), pattern = "empty \\(\"\"\\) term \\(column\\) name"),
    list(x = no_doc, pattern = "`x` has 1 empty \\(\"\"\\) document \\(row\\) name\\(s\\), at position\\(s\\) 1"),
    list(x = data.frame(doc = c("", "b"), term = "x", n = 1), pattern = "empty \\(\"\"\\) document")
  )
  for (case in cases) expect_refused(lda_online(case$x, k = 2), case$pattern, case$pattern)
  set.seed(1)
  fit <- lda_online(m, k = 2, passes = 1)
  expect_error(predict(fit, no_term), "`newdata` has 1 empty", class = "borvik_tane_input_error")
})
