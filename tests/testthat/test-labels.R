# terms() by FREX, exclusivity and lift, and labels(), on topics small
# enough to rank by hand.

# Two topics over four terms: phi = (.4, .3, .2, .1) and (.6, .1, .2, .1);
# the corpus's term shares are (.6, .1, 0, .3).
ranked_fit <- function() {
  lambda <- rbind(c(4, 3, 2, 1), c(6, 1, 2, 1))
  counts <- rbind(c(4, 1, 0, 2), c(2, 0, 0, 1))
  colnames(counts) <- c("w", "x", "y", "z")
  fit_from_lambda(lambda, counts)
}

test_that("terms() ranks by exclusivity, FREX and lift as worked out by hand", {
  fit <- ranked_fit()
  # Exclusivity of topic 1: .4, .75, .5, .5; of topic 2: .6, .25, .5, .5.
  # FREX (weight .5) of topic 1, from the ECDFs by probability (1, .75, .5,
  # .25) and by exclusivity (.25, 1, .75, .75): .4, .857, .6, .375.
  cases <- list(
    list(args = list(type = "probability"), top = cbind(c("w", "x", "y", "z"), c("w", "y", "x", "z"))),
    list(args = list(type = "exclusivity"), top = cbind(c("x", "y", "z", "w"), c("w", "y", "z", "x"))),
    list(args = list(type = "frex"), top = cbind(c("x", "y", "w", "z"), c("w", "y", "z", "x"))),
    # All the weight on exclusivity, or all on frequency.
    list(args = list(type = "frex", weight = 1), top = cbind(c("x", "y", "z", "w"), c("w", "y", "z", "x"))),
    list(args = list(type = "frex", weight = 0), top = cbind(c("w", "x", "y", "z"), c("w", "y", "x", "z"))),
    # Lift of topic 1: .67, 3, -, .33; of topic 2: 1, 1, -, .33: the term
    # absent from the corpus last.
    list(args = list(type = "lift"), top = cbind(c("x", "w", "z", "y"), c("w", "x", "z", "y"))),
    # relevance with lambda = 0 is the log lift.
    list(args = list(type = "relevance", lambda = 0), top = cbind(c("x", "w", "z", "y"), c("w", "x", "z", "y")))
  )
  for (case in cases) {
    expected <- case$top
    colnames(expected) <- c("topic1", "topic2")
    expect_identical(do.call(terms, c(list(fit, 4), case$args)), expected,
                     info = paste(names(case$args), case$args, collapse = " "))
  }
  # Without `type`, lambda keeps its old meaning; with "relevance" alone it
  # is 0.6.
  expect_identical(terms(fit, 4, lambda = 0.6), terms(fit, 4, type = "relevance"))
  expect_identical(terms(fit, 4, lambda = 1), terms(fit, 4))
})

test_that("labels() joins the top FREX terms, or gives the topics' own names", {
  fit <- ranked_fit()
  expect_identical(labels(fit, n = 2), c(topic1 = "x, y", topic2 = "w, y"))
  expect_identical(labels(fit, n = 1, weight = 0, sep = "/"), c(topic1 = "w", topic2 = "w"))
  rownames(fit$lambda) <- rownames(fit$topic_word) <- c("sport", "law")
  expect_identical(labels(fit), c(sport = "sport", law = "law"))

  set.seed(1)
  brown <- lda_online(brown_dtm[1:300, ], k = 3, passes = 2)
  frex <- terms(brown, 3, type = "frex")
  expect_identical(labels(brown), apply(frex, 2, paste, collapse = ", "))
})

test_that("terms() and labels() refuse arguments that do not belong to the ranking", {
  fit <- ranked_fit()
  cases <- list(
    list(call = quote(terms(fit, 2, type = "lift", lambda = 0.5)), pattern = "`lambda` weighs the ranking by relevance"),
    list(call = quote(terms(fit, 2, weight = 0.3)), pattern = "`weight` weighs the FREX ranking"),
    list(call = quote(terms(fit, 2, type = "frex", weight = 2)), pattern = "`weight` must be a single number between 0 and 1"),
    list(call = quote(terms(fit, 2, type = "freq")), pattern = "`type` should be one of"),
    list(call = quote(terms(fit, 2, weights = 0.3)), pattern = "did you mean `weight`"),
    list(call = quote(labels(fit, sep = 1)), pattern = "`sep` must be a single string"),
    list(call = quote(labels(fit, words = 2)), pattern = "labels\\(\\) of a fit has no argument `words`")
  )
  for (case in cases) {
    expect_error(eval(case$call), case$pattern, class = "borvik_tane_input_error",
                 info = deparse(case$call))
  }
})
