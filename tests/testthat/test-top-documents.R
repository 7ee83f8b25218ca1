# top_documents(): each topic's documents of largest share.

test_that("top_documents() lists each topic's documents by share, from the fit or from newdata", {
  set.seed(6)
  fit <- lda_online(brown_dtm[1:200, ], k = 3, passes = 2)
  new <- brown_dtm[201:260, ]
  cases <- list(
    list(args = list(n = 4), shares = fit$doc_topic, topics = 1:3),
    list(args = list(topic = c("topic3", "topic1"), n = 2, newdata = new),
         shares = predict(fit, new), topics = c(3L, 1L)),
    # More documents asked for than there are: all of them.
    list(args = list(topic = 2, n = 1000, newdata = new[1:5, ]),
         shares = predict(fit, new[1:5, ]), topics = 2L)
  )
  for (case in cases) {
    found <- as.data.frame(do.call(top_documents, c(list(fit), case$args)))
    info <- paste(names(case$args), collapse = ", ")
    n <- min(case$args$n, nrow(case$shares))
    expect_identical(found$topic, rep(paste0("topic", case$topics), each = n), info = info)
    expect_identical(found$rank, rep(seq_len(n), length(case$topics)), info = info)
    for (k in case$topics) {
      rows <- found[found$topic == paste0("topic", k), ]
      # The shares are the documents' own, falling, and no document left
      # out has a larger one.
      expect_identical(rows$share, unname(case$shares[rows$row, k]), info = info)
      expect_identical(rows$document, rownames(case$shares)[rows$row], info = info)
      expect_false(is.unsorted(rev(rows$share)), info = info)
      expect_true(all(case$shares[-rows$row, k] <= min(rows$share)), info = info)
    }
  }
  # Documents without names are named by their row.
  unnamed <- as.matrix(new[1:6, ])
  rownames(unnamed) <- NULL
  found <- top_documents(fit, topic = 1, n = 2, newdata = unnamed)
  expect_identical(found$document, as.character(found$row))
  expect_error(top_documents(fit, topic = "topic9"), "`topic` names unknown topics",
               class = "borvik_tane_input_error")
  expect_error(top_documents(fit, n = 0), "`n` must be", class = "borvik_tane_input_error")
  stream <- lda_online(list(brown_dtm[1:50, ], brown_dtm[51:100, ]), k = 2, passes = 1)
  expect_error(top_documents(stream), "give the documents as `newdata`",
               class = "borvik_tane_input_error")
  expect_identical(nrow(top_documents(stream, n = 2, newdata = new)), 4L)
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
