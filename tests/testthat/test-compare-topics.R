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
# A fit's lambda is positive: zeros stand in as 1e-300, which moves none of
# the distances below by as much as their tolerance.
fit_of_topics <- function(phi) {
  fit_from_lambda(pmax(phi, 1e-300) * 100, matrix(1, 1, ncol(phi), dimnames = list(NULL, colnames(phi))))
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

# The three distances between two probability vectors, written plainly.
plain_distance <- function(p, q, measure) {
  switch(measure,
    hellinger = sqrt(sum((sqrt(p) - sqrt(q))^2) / 2),
    jensen_shannon = {
      m <- (p + q) / 2
      kl <- function(x) sum(ifelse(x > 0, x * log2(x / m), 0))
      (kl(p) + kl(q)) / 2
    },
    cosine = 1 - sum(p * q) / sqrt(sum(p^2) * sum(q^2))
  )
}

test_that("the native distances are the plain ones over the union of the terms, at any thread count", {
  set.seed(9)
  # Sparse topics (many zeros) over vocabularies that only partly overlap.
  topics <- function(k, terms) {
    m <- matrix(rexp(k * length(terms)) * rbinom(k * length(terms), 1, 0.4), k)
    m[, 1] <- m[, 1] + 0.1  # no empty topic
    dimnames(m) <- list(paste0("topic", seq_len(k)), terms)
    m / rowSums(m)
  }
  p <- topics(4, paste0("w", 1:30))
  q <- topics(6, paste0("w", c(20:45, 3)))
  vocabulary <- union(colnames(p), colnames(q))
  widen <- function(m) {
    full <- matrix(0, nrow(m), length(vocabulary), dimnames = list(NULL, vocabulary))
    full[, colnames(m)] <- m
    full
  }
  for (measure in c("hellinger", "jensen_shannon", "cosine")) {
    expected <- outer(1:4, 1:6, Vectorize(function(i, j) {
      plain_distance(widen(p)[i, ], widen(q)[j, ], measure)
    }))
    dimnames(expected) <- list(rownames(p), rownames(q))
    one <- topic_distances(p, q, measure, threads = 1L)
    expect_equal(one, expected, tolerance = 1e-12, info = measure)
    expect_identical(topic_distances(p, q, measure, threads = 3L), one, info = measure)
    expect_true(all(one >= -1e-15 & one <= 1 + 1e-15), info = measure)
  }
})

test_that("the native distances refuse bad arguments with an error, not a crash", {
  p <- matrix(0.25, 4, 2)
  cases <- list(
    list(args = list(p, p, "kl", 1L), pattern = "measure must be"),
    list(args = list(p, p[1:3, ], "cosine", 1L), pattern = "as many rows"),
    list(args = list(p, p, "cosine", 0L), pattern = "threads must be at least 1"),
    list(args = list(p, "p", "cosine", 1L), pattern = "Not compatible"),
    list(args = list(p, p, "cosine", 1:2), pattern = "single value")
  )
  for (case in cases) {
    expect_error(do.call(topic_distances_routine, case$args), case$pattern,
                 class = "C++Error", info = case$pattern)
  }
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
