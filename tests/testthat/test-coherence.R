# Coherence and diversity of a fit's topics over a reference corpus.

# One topic fitted in a single batch step (every document in one minibatch,
# step size 1) is eta + the term totals, so its terms rank by frequency:
# a (8), b (6), c (4), d (2).
ranked_fit <- function() {
  train <- matrix(c(8, 6, 4, 2), nrow = 1,
                  dimnames = list("train", c("a", "b", "c", "d")))
  set.seed(1)
  lda_online(train, k = 1, passes = 1, batch_size = 1, tau0 = 0, kappa = 0)
}

# Five documents as sets of terms (d5 holds a three times, which counts once):
#   D(a) = 4, D(b) = 3, D(c) = 2, D(d) = 1, N = 5;
#   D(a,b) = 2, D(a,c) = 2, D(b,c) = 1, D(b,d) = 1, D(a,d) = D(c,d) = 0.
reference <- data.frame(
  doc = c("d1", "d1", "d1", "d2", "d2", "d3", "d3", "d4", "d4", "d5"),
  term = c("a", "b", "c", "a", "b", "a", "c", "b", "d", "a"),
  count = c(1, 2, 1, 1, 1, 4, 1, 1, 2, 3)
)

# The pair scores worked out by hand from the counts above.
npmi_pairs <- c(
  ab = log(5 / 6) / log(5 / 2), ac = log(5 / 4) / log(5 / 2), ad = -1,
  bc = log(5 / 6) / log(5), bd = log(5 / 3) / log(5), cd = -1
)
umass_pairs <- c(
  ab = log(3 / 4), ac = log(3 / 4), ad = log(1 / 4),
  bc = log(2 / 3), bd = log(2 / 3), cd = log(1 / 2)
)

test_that("coherence matches the hand-computed scores of a small corpus", {
  fit <- ranked_fit()
  expect_identical(as.vector(terms(fit, 4)), c("a", "b", "c", "d"))
  cases <- list(
    list(n = 2, pairs = "ab"),
    list(n = 3, pairs = c("ab", "ac", "bc")),
    list(n = 4, pairs = names(npmi_pairs)),
    list(n = 50, pairs = names(npmi_pairs))  # capped at the 4 terms
  )
  for (case in cases) {
    expect_equal(coherence(fit, reference, n = case$n),
                 c(topic1 = mean(npmi_pairs[case$pairs])), tolerance = 1e-14,
                 info = sprintf("npmi, n = %d", case$n))
    expect_equal(coherence(fit, reference, n = case$n, measure = "umass"),
                 c(topic1 = mean(umass_pairs[case$pairs])), tolerance = 1e-14,
                 info = sprintf("umass, n = %d", case$n))
  }
})

test_that("the reference corpus is read the same in every form, matched by term name", {
  fit <- ranked_fit()
  expected <- coherence(fit, reference, n = 4)
  dense <- as.matrix(Matrix::sparseMatrix(
    i = match(reference$doc, unique(reference$doc)),
    j = match(reference$term, c("a", "b", "c", "d")), x = reference$count,
    dimnames = list(unique(reference$doc), c("a", "b", "c", "d"))
  ))
  # Columns shuffled, plus terms the fit does not know and an empty document.
  shuffled <- rbind(cbind(dense[, c("d", "b", "a", "c")], other = 1), empty = 0)
  forms <- list(
    dense = dense,
    sparse = methods::as(dense, "CsparseMatrix"),
    unnamed = unname(dense),
    triplets = slam::as.simple_triplet_matrix(dense)
  )
  for (form in names(forms)) {
    expect_equal(coherence(fit, forms[[form]], n = 4), expected,
                 tolerance = 1e-14, info = form)
  }
  # The unknown term is ignored; the document without any of the fit's terms
  # still counts in N.
  n_docs <- 6
  with_empty <- c(
    ab = log(2 * n_docs / 12) / log(n_docs / 2),
    ac = log(2 * n_docs / 8) / log(n_docs / 2), ad = -1,
    bc = log(n_docs / 6) / log(n_docs), bd = log(n_docs / 3) / log(n_docs),
    cd = -1
  )
  expect_equal(coherence(fit, shuffled, n = 4), c(topic1 = mean(with_empty)),
               tolerance = 1e-14)
})

test_that("pairs found in every document score 1, and absent terms are left out", {
  fit <- ranked_fit()
  everywhere <- data.frame(doc = c("x", "x", "y", "y"), term = c("a", "b", "a", "b"),
                           count = 1)
  expect_equal(coherence(fit, everywhere, n = 2), c(topic1 = 1))
  expect_equal(coherence(fit, everywhere, n = 2, measure = "umass"),
               c(topic1 = log(3 / 2)))

  # Without d (not a term of x, or a term with no counts) only the pairs of
  # a, b and c are scored.
  without_d <- reference[reference$term != "d", ]
  zero_d <- without_d
  zero_d$term <- factor(zero_d$term, levels = c("a", "b", "c", "d"))
  for (x in list(without_d, zero_d)) {
    expect_warning(
      score <- coherence(fit, x, n = 4),
      "1 of the topics' top terms occur in no document of `x` \\('d'\\); the pairs with them are left out\\.$"
    )
    # d4 is left with b alone: D(b) and N stay as they were.
    expect_equal(score, c(topic1 = mean(npmi_pairs[c("ab", "ac", "bc")])),
                 tolerance = 1e-14)
  }
  # With a absent the only pair of n = 2 goes, and the topic scores NA.
  expect_warning(
    score <- coherence(fit, reference[reference$term != "a", ], n = 2),
    "\\('a'\\).*topics with no pair left score NA"
  )
  expect_identical(score, c(topic1 = NA_real_))
})

test_that("coherence and diversity of a fitted model agree with plain R", {
  docs <- brown_dtm[1:400, ]
  set.seed(3)
  fit <- lda_online(docs, k = 6, schedule = "online", passes = 2)
  x <- brown_dtm[seq(2, 4019, by = 7), ]
  n <- 8
  top <- terms(fit, n)

  # Plain R: document sets of the top terms, as a dense 0/1 matrix of those
  # columns only, and their co-document counts by a cross product.
  present <- as.matrix(x[, unique(as.vector(top))] > 0) * 1
  together <- crossprod(present)
  docs_n <- nrow(x)
  npmi <- umass <- numeric(ncol(top))
  for (t in seq_len(ncol(top))) {
    pairs <- which(upper.tri(diag(n)), arr.ind = TRUE)
    wi <- top[pairs[, 1], t]
    wj <- top[pairs[, 2], t]
    both <- together[cbind(wi, wj)]
    di <- diag(together)[wi]
    dj <- diag(together)[wj]
    pmi <- log(both * docs_n / (di * dj)) / -log(both / docs_n)
    pmi[both == 0] <- -1
    scored <- di > 0 & dj > 0
    npmi[t] <- mean(pmi[scored])
    umass[t] <- mean(log((both + 1) / di)[scored])
  }
  names(npmi) <- names(umass) <- colnames(top)
  # This sample of passages meets every case: pairs never found together,
  # and top terms found in none of its documents.
  expect_true(any(together[upper.tri(together)] == 0))
  absent <- sum(diag(together)[top] == 0)
  expect_gt(absent, 0)
  absent_message <- sprintf("^%d of the topics' top terms occur in no document", absent)
  expect_warning(score <- coherence(fit, x, n = n), absent_message)
  expect_equal(score, npmi, tolerance = 1e-12)
  expect_warning(score <- coherence(fit, x, n = n, measure = "umass"),
                 absent_message)
  expect_equal(score, umass, tolerance = 1e-12)

  for (n in c(5, 25)) {
    top <- terms(fit, n)
    expect_equal(topic_diversity(fit, n), length(unique(c(top))) / length(top))
  }
})

test_that("topic diversity is 1 for disjoint top terms and 1 / k for shared ones", {
  # Two topics over two disjoint vocabularies, fitted in batch to the fixed
  # point: their top 2 terms cannot overlap.
  counts <- matrix(0, 20, 4, dimnames = list(NULL, c("a", "b", "c", "d")))
  counts[1:10, c("a", "b")] <- 5
  counts[11:20, c("c", "d")] <- 5
  set.seed(2)
  fit <- lda_online(counts, k = 2, passes = 30, batch_size = 20, tau0 = 0,
                    kappa = 0)
  expect_setequal(as.vector(terms(fit, 2)), c("a", "b", "c", "d"))
  expect_identical(topic_diversity(fit, 2), 1)
  # n = 4 lists every term in both topics.
  expect_identical(topic_diversity(fit, 4), 1 / 2)
})

test_that("coherence and topic_diversity refuse bad arguments with input errors", {
  fit <- ranked_fit()
  cases <- list(
    list(quote(coherence(list(), reference)), "`fit` must be a fit from lda_online\\(\\) or lda_update\\(\\), or a checkpoint of one, not an object of class 'list'"),
    list(quote(coherence(fit, reference, n = 1)), "`n` must be a single whole number of at least 2"),
    list(quote(coherence(fit, reference, n = 2.5)), "`n` must be a single whole number"),
    list(quote(coherence(fit, "text")), "`x` must be a document-term matrix"),
    list(quote(coherence(fit, matrix(1, 2, 2, dimnames = list(NULL, c("p", "q"))))),
         "`x` shares no term names with the fit"),
    list(quote(coherence(fit, matrix(1, 2, 3))), "it has 3 columns but the fit has 4 terms"),
    list(quote(coherence(fit, matrix(0, 0, 4))), "`x` has no documents"),
    list(quote(topic_diversity(NULL)), "`fit` must be a fit from lda_online\\(\\) or lda_update\\(\\), or a checkpoint of one, not NULL"),
    list(quote(topic_diversity(fit, n = 0)), "`n` must be a single whole number of at least 1")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "borvik_tane_input_error",
                 info = deparse(case[[1]]))
  }
  expect_error(coherence(fit, reference, measure = "cv"),
               "`measure` should be one of \"npmi\" or \"umass\", not \"cv\"",
               class = "borvik_tane_input_error")
  expect_identical(coherence(fit, reference, measure = "u"),
                   coherence(fit, reference, measure = "umass"))
})

test_that("the counting routine refuses malformed input with an R error", {
  routine <- borvik.tane:::topic_coherence_routine
  # Two documents, three terms: term 0 in both, term 1 in document 1, term 2
  # in none.
  p <- c(0L, 2L, 3L, 3L)
  i <- c(0L, 1L, 1L)
  top <- matrix(c(0L, 1L), 2, 1)
  good <- routine(p, i, 2L, top)
  expect_identical(good$doc_freq, matrix(c(2L, 1L), 2, 1))
  expect_equal(good$npmi, log(1 * 2 / (2 * 1)) / -log(1 / 2))

  cases <- list(
    list(list(as.double(p), i, 2L, top), "col_ptr must be an integer vector"),
    list(list(p, i, 2, top), "num_docs must be an integer vector"),
    list(list(p, i, NA_integer_, top), "num_docs must be one whole number"),
    list(list(p, i, 2L, c(0L, 1L)), "top_terms must be a matrix"),
    list(list(integer(), i, 2L, top), "col_ptr must hold at least one offset"),
    list(list(p, i, 0L, top), "the reference corpus has no documents"),
    list(list(c(0L, 2L, 3L, 4L), i, 2L, top), "offsets must run from 0 to the number of entries"),
    list(list(c(0L, 2L, 1L, 3L), i, 2L, top), "column offsets must not decrease"),
    list(list(p, c(1L, 0L, 1L), 2L, top), "distinct ids in increasing order"),
    list(list(p, c(0L, 0L, 1L), 2L, top), "distinct ids in increasing order"),
    list(list(p, c(0L, 2L, 1L), 2L, top), "below the number of documents"),
    list(list(p, c(-1L, 1L, 1L), 2L, top), "distinct ids in increasing order"),
    list(list(p, i, 2L, matrix(c(0L, 3L), 2, 1)), "top term id 3 is outside the corpus's 3 terms"),
    list(list(p, i, 2L, matrix(c(NA, 0L), 2, 1)), "is outside the corpus's 3 terms"),
    list(list(p, i, 2L, matrix(0L, 0, 1)), "need at least one top term per topic")
  )
  for (case in cases) {
    err <- expect_error(do.call(routine, case[[1]]), case[[2]])
    expect_s3_class(err, "C++Error")
    expect_identical(class(err)[1], "std::invalid_argument")
  }
})

test_that("coherence() checks for interrupts while it counts", {
  skip_on_cran()
  # 400 documents holding all 4,000 terms: 3.2 billion pair counts per
  # topic, many seconds of counting, ended by the time limit at R's next
  # interrupt check.
  x <- Matrix::sparseMatrix(i = rep(1:400, each = 4000), j = rep(1:4000, 400), x = 1,
                            dimnames = list(NULL, paste0("w", 1:4000)))
  set.seed(1)
  fit <- lda_online(x[1:20, ], k = 2, passes = 1, threads = 1)
  started <- proc.time()[["elapsed"]]
  setTimeLimit(elapsed = 1, transient = TRUE)
  seen <- tryCatch(coherence(fit, x, n = 4000), error = conditionMessage)
  setTimeLimit(elapsed = Inf)
  expect_match(seen, "elapsed time limit")
  # Ended inside the count, well before its end.
  expect_lt(proc.time()[["elapsed"]] - started, 5)
})
