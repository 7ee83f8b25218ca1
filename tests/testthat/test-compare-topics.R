# compare_topics(), align_topics() and the least-cost assignment beneath
# them.

# Every permutation of 1..n, one per row.
permutations <- function(n) {
  if (n == 1L) return(matrix(1L))
  do.call(rbind, lapply(seq_len(n), function(first) {
    rest <- setdiff(seq_len(n), first)
    cbind(first, matrix(rest[permutations(n - 1L)], ncol = n - 1L))
  }))
}

test_that("the assignment has the least total cost, checked against every permutation", {
  set.seed(8)
  for (case in 1:150) {
    rows <- sample(1:6, 1)
    columns <- sample(1:6, 1)
    # Whole costs give many ties; fractions give a single best.
    cost <- matrix(sample(0:6, rows * columns, replace = TRUE), rows, columns)
    if (case %% 2 == 0) cost <- cost + runif(length(cost))
    assigned <- least_cost_assignment(cost)
    size <- max(rows, columns)
    square <- matrix(0, size, size)
    square[seq_len(rows), seq_len(columns)] <- cost
    best <- min(apply(permutations(size), 1, function(p) sum(square[cbind(seq_len(size), p)])))
    used <- which(!is.na(assigned))
    info <- paste("case", case)
    expect_length(used, min(rows, columns))
    expect_false(anyDuplicated(assigned[used]) > 0, info = info)
    expect_equal(sum(cost[cbind(used, assigned[used])]), best, tolerance = 1e-12, info = info)
  }
})

# A fit whose topics are the rows of `phi` over the named terms.
fit_of_topics <- function(phi) {
  fit_from_lambda(phi * 100, matrix(1, 1, ncol(phi), dimnames = list(NULL, colnames(phi))))
}

test_that("compare_topics() measures each pair as the definitions give, and aligns one to one", {
  a <- fit_of_topics(rbind(c(1, 0), c(0.5, 0.5)) |> `colnames<-`(c("u", "v")))
  # b's topics: a's two in the other order, and one over a term a lacks.
  b <- fit_of_topics(rbind(c(0.5, 0.5, 0), c(1, 0, 0), c(0, 0, 1)) |>
                       `colnames<-`(c("u", "v", "w")))
  # (1, 0) against (.5, .5): Hellinger sqrt(1 - sqrt(.5)); Jensen-Shannon
  # log2(4/3) / 2 + (log2(2/3) / 2 + 1 / 2) / 2; cosine 1 - sqrt(.5).
  half <- c(hellinger = sqrt(1 - sqrt(0.5)), jensen_shannon = 0.3112781244591328,
            cosine = 1 - sqrt(0.5))
  for (measure in names(half)) {
    compared <- compare_topics(a, b, measure = measure, n = 2)
    expected <- rbind(c(half[[measure]], 0, 1), c(0, half[[measure]], 1))
    dimnames(expected) <- list(c("topic1", "topic2"), c("topic1", "topic2", "topic3"))
    expect_equal(compared$distance, expected, tolerance = 1e-12, info = measure)
    expect_identical(compared$alignment$topic_a, c("topic1", "topic2"), info = measure)
    expect_identical(compared$alignment$topic_b, c("topic2", "topic1"), info = measure)
    expect_equal(compared$total, 0, tolerance = 1e-12, info = measure)
  }
  expect_identical(compare_topics(a, b, n = 2)$alignment$shared_terms, c("u, v", "u, v"))
  expect_output(print(compare_topics(a, b)), "Without a partner in b: topic3")
  expect_error(compare_topics(a, b, measure = "kl"), "`measure` should be one of",
               class = "borvik_tane_input_error")
  expect_error(compare_topics(a, b$lambda), "`b` must be a fit from lda_online()",
               class = "borvik_tane_input_error")
})

test_that("align_topics() undoes a shuffle of a fit's topics and changes nothing else", {
  set.seed(3)
  x <- brown_dtm[1:400, ]
  fit <- lda_online(x, k = 5, passes = 2)
  shuffled <- reorder_topics(fit, c(4, 1, 5, 3, 2))
  expect_false(identical(shuffled$lambda, fit$lambda))
  for (measure in c("hellinger", "jensen_shannon", "cosine")) {
    expect_identical(align_topics(shuffled, to = fit, measure = measure), fit, info = measure)
  }
  # A fit with more topics: its partners first, in the order of `to`'s topics.
  set.seed(4)
  wider <- lda_online(x, k = 7, passes = 2)
  aligned <- align_topics(wider, to = fit)
  compared <- compare_topics(fit, aligned)
  expect_identical(compared$alignment$topic_b, paste0("topic", 1:5))
  expect_equal(compared$total, compare_topics(fit, wider)$total)
  partners <- match(compare_topics(fit, wider)$alignment$topic_b, rownames(wider$lambda))
  moved <- predict(wider, x[1:5, ])[, c(partners, setdiff(1:7, partners))]
  colnames(moved) <- paste0("topic", 1:7)
  # The same model: only sums over the topics run in another order.
  expect_equal(predict(aligned, x[1:5, ]), moved, tolerance = 1e-12)
  expect_equal(logLik(aligned), logLik(wider), tolerance = 1e-12)
  # The plot draws and returns the comparison.
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  expect_identical(plot(compared), compared)
  grDevices::dev.off()
  unlink(path)
})
