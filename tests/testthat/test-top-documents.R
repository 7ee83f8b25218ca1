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
