# lda_update(): going on from a fit, bit for bit as the fit would have gone
# on; terms matched by name; what the fit records of its calls.

test_that("an update goes on exactly as the fit would have gone on", {
  A <- update_docs(1:60)
  for (threads in c(1L, 3L)) {
    twice <- seeded(11, function() {
      fit <- lda_online(A, k = 4, passes = 2, batch_size = 16, threads = threads)
      list(fit = fit, seed = .Random.seed)
    })
    again <- seeded(11, function() {
      once <- lda_online(A, k = 4, passes = 1, batch_size = 16, threads = 1)
      fit <- lda_update(once, A, total_docs = nrow(A), threads = threads)
      list(fit = fit, seed = .Random.seed)
    })
    expect_identical(again$fit$lambda, twice$fit$lambda)
    expect_identical(again$fit$gamma, twice$fit$gamma)
    expect_identical(again$seed, twice$seed)
    expect_identical(again$fit$updates, twice$fit$updates)
  }
})

test_that("fitting A, then updating with B, equals a stream of A then B", {
  A <- update_docs(1:40)
  B <- update_docs(41:70)
  # A stream draws its chunk order with sample.int() before anything else;
  # the sequence makes the same draw, and the stream's list is laid out so
  # that the drawn order visits A first.
  order <- seeded(12, function() sample.int(2))
  chunks <- list()
  chunks[order] <- list(A, B)
  sequence <- seeded(12, function() {
    sample.int(2)
    fit <- lda_online(A, k = 3, passes = 1, batch_size = 8, threads = 2)
    fit <- lda_update(fit, B, batch_size = 8, new_terms = "add", threads = 2)
    list(fit = fit, seed = .Random.seed)
  })
  streamed <- seeded(12, function() {
    fit <- lda_online(chunks, k = 3, passes = 1, batch_size = 8, threads = 3)
    list(fit = fit, seed = .Random.seed)
  })
  expect_identical(streamed$fit$lambda, sequence$fit$lambda)
  expect_identical(streamed$seed, sequence$seed)
  expect_identical(streamed$fit$updates, sequence$fit$updates)
  expect_identical(streamed$fit$term_frequency, sequence$fit$term_frequency)
  expect_identical(sequence$fit$history$call, c("lda_online", "lda_update"))
  expect_identical(sequence$fit$history$total_docs, c(40, 70))
  expect_identical(streamed$fit$history$total_docs, 70)
})

test_that("the step size goes on from the fit's count of updates", {
  # With kappa = 0 every step is 1, so lambda after the update depends only
  # on the update's last minibatch; with kappa > 0 it depends on the count.
  A <- update_docs(1:30)
  fit <- seeded(3, function() lda_online(A, k = 3, passes = 1, batch_size = 10,
                                          threads = 1))
  expect_identical(fit$updates, 3L)
  young <- fit
  young$updates <- 0L
  young$history$updates <- 0L  # a whole fit's history adds up to its updates
  set.seed(4)
  old_step <- lda_update(fit, A, threads = 1)
  set.seed(4)
  young_step <- lda_update(young, A, threads = 1)
  expect_identical(old_step$updates, 6L)
  expect_identical(young_step$updates, 3L)
  # Later steps are smaller: the older fit moves less from its lambda.
  moved <- function(u) sum(abs(u$lambda - fit$lambda))
  expect_lt(moved(old_step), moved(young_step))
})

test_that("total_docs scales the minibatches: by default all documents seen", {
  A <- update_docs(1:30)
  B <- update_docs(31:50)
  fit <- seeded(5, function() lda_online(A, k = 3, passes = 2, batch_size = 10,
                                          threads = 1))
  by_default <- seeded(6, function() lda_update(fit, B, threads = 1))
  given <- seeded(6, function() lda_update(fit, B, total_docs = 50, threads = 1))
  other <- seeded(6, function() lda_update(fit, B, total_docs = 20, threads = 1))
  expect_identical(by_default$lambda, given$lambda)
  expect_false(identical(other$lambda, given$lambda))
  expect_identical(by_default$history$total_docs, c(30, 50))
  expect_identical(by_default$history$documents, c(30, 20))
  expect_identical(by_default$history$passes, c(2L, 1L))
  expect_identical(by_default$history$updates, c(6L, 2L))
  expect_identical(by_default$history$words,
                   c(sum(A), sum(B)))
})

test_that("the input fit is unchanged and settings not given are the fit's", {
  A <- update_docs(1:30)
  fit <- seeded(7, function() lda_online(A, k = 3, passes = 1, batch_size = 7,
                                          max_iter = 20, tau0 = 4, kappa = 0.6,
                                          threads = 1))
  kept <- unserialize(serialize(fit, NULL))
  updated <- lda_update(fit, update_docs(31:40), passes = 2, threads = 2)
  expect_identical(fit, kept)
  expect_identical(updated$settings[c("k", "batch_size", "max_iter", "tau0",
                                      "kappa", "eta", "alpha")],
                   fit$settings[c("k", "batch_size", "max_iter", "tau0",
                                  "kappa", "eta", "alpha")])
  expect_identical(updated$settings$passes, 2L)
  expect_identical(updated$updates, fit$updates + 2L * 2L)
  expect_identical(rownames(updated$gamma), rownames(update_docs(31:40)))
})

test_that("unknown terms are dropped with a message, or added", {
  A <- update_docs(1:40, 1:300)
  B <- update_docs(41:60, 200:500)
  fit <- seeded(8, function() lda_online(A, k = 3, schedule = "online", passes = 1,
                                         threads = 1))
  unknown <- setdiff(colnames(B), colnames(A))
  dropped_words <- sum(B[, unknown])
  expect_message(dropped <- lda_update(fit, B, threads = 1),
                 sprintf("%s words of %d terms", format(dropped_words, big.mark = ","),
                         length(unknown)))
  expect_identical(colnames(dropped$lambda), colnames(A))
  common <- intersect(colnames(A), colnames(B))
  seen <- fit$term_frequency
  seen[common] <- seen[common] + Matrix::colSums(B)[common]
  expect_identical(dropped$term_frequency, seen)
  added <- lda_update(fit, B, new_terms = "add", threads = 1)
  expect_identical(colnames(added$lambda), c(colnames(A), unknown))
  expect_identical(added$lambda[, colnames(A)] > 0, dropped$lambda > 0)
  expect_identical(unname(added$term_frequency[unknown]),
                   unname(Matrix::colSums(B)[unknown]))
})

test_that("added columns start from R's gamma draws carried in closed form to the present step", {
  A <- update_docs(1:40, 1:300)
  B <- update_docs(41:60, 1:400)
  unknown <- setdiff(colnames(B), colnames(A))
  unused <- unknown[Matrix::colSums(B[, unknown]) == 0]
  expect_gt(length(unused), 1L)
  k <- 3L
  fit <- seeded(9, function() lda_online(A, k = k, passes = 2, batch_size = 9,
                                          threads = 1))
  before <- .Random.seed
  added <- lda_update(fit, B, new_terms = "add", batch_size = 6, threads = 2)
  assign(".Random.seed", before, envir = globalenv())
  draws <- matrix(rgamma(k * length(unknown), shape = 100, scale = 0.01), k,
                  dimnames = list(NULL, unknown))
  s <- fit$settings
  for (term in unused) {
    # Exactly the closed form, and the step-by-step blends to rounding.
    expect_identical(unname(added$lambda[, term]),
                     carried_in_closed_form(draws[, term], fit$updates, added$updates,
                                            s$tau0, s$kappa, s$eta), info = term)
    expect_equal(unname(added$lambda[, term]),
                 carried_column(draws[, term], added$updates, s$tau0, s$kappa, s$eta),
                 tolerance = 1e-13, info = term)
  }
})

# Refusals of lda_update(): input errors that name the argument, with the
# input fit and any checkpoint intact.

test_that("bad arguments of lda_update() are refused, naming them", {
  good <- update_docs(1:10, 1:200)
  fit <- seeded(32, function() lda_online(good, k = 2, schedule = "online", passes = 1,
                                          threads = 1))
  not_a_folder <- file.path(fresh_folder(), "none", "ck.rds")
  cases <- list(
    list(args = list(fit = "fit"), pattern = "`fit` must be a fit from lda_online"),
    list(args = list(fit = structure(list(lambda = 1), class = "lda_online")),
         pattern = "`fit` must be a fit .* damaged: its `lambda` is not a numeric matrix"),
    list(args = list(fit = structure(within(unclass(fit), lambda[1, 1] <- NaN),
                                     class = "lda_online")),
         pattern = "damaged: its `lambda` has values that are not finite"),
    list(args = list(fit = structure(within(unclass(fit), colnames(lambda) <- NULL),
                                     class = "lda_online")),
         pattern = "damaged: its `lambda` has no term names"),
    list(args = list(fit = structure(within(unclass(fit), settings$k <- 3),
                                     class = "lda_online")),
         pattern = "damaged: its `settings` do not match its `lambda`"),
    list(args = list(fit = structure(within(unclass(fit), settings$kappa <- NA_real_),
                                     class = "lda_online")),
         pattern = "damaged: its `settings` lack a number for `kappa`"),
    list(args = list(fit = structure(within(unclass(fit), settings$eta <- "x"),
                                     class = "lda_online")),
         pattern = "damaged: its `settings` lack a number for `eta`"),
    list(args = list(newdata = NULL), pattern = "`newdata` must be a document-term matrix"),
    list(args = list(passes = 0), pattern = "`passes` must be a single whole number"),
    list(args = list(batch_size = 1.5), pattern = "`batch_size` must be"),
    list(args = list(tau0 = -1), pattern = "`tau0` must be"),
    list(args = list(kappa = "fast"), pattern = "`kappa` must be"),
    list(args = list(tau0 = 1e300, kappa = 2), pattern = "makes the step size .* zero"),
    list(args = list(total_docs = 0), pattern = "`total_docs` must be a single number of at least 1"),
    list(args = list(total_docs = NA), pattern = "`total_docs` must be"),
    list(args = list(new_terms = "grow"), pattern = "`new_terms` should be one of"),
    list(args = list(keep_doc_topic = "yes"), pattern = "`keep_doc_topic` must be"),
    list(args = list(checkpoint = 3), pattern = "`checkpoint` must be the path"),
    list(args = list(checkpoint = not_a_folder), pattern = "`checkpoint`: the folder .* does not exist"),
    list(args = list(checkpoint_every = 0), pattern = "`checkpoint_every` must be")
  )
  for (case in cases) {
    args <- utils::modifyList(list(fit = fit, newdata = good, threads = 1),
                              case$args, keep.null = TRUE)
    expect_error(do.call(lda_update, args), case$pattern,
                 class = "borvik_tane_input_error", info = case$pattern)
  }
  expect_error(lda_update(fit), "`newdata`, the documents to learn from, has no default",
               class = "borvik_tane_input_error")
})

test_that("after lda_update() every summary describes the whole fit", {
  kinds <- fit_kinds()
  up <- kinds$updated
  first <- kinds$batch
  expect_identical(nrow(up$history), 2L)
  documents <- sum(up$history$documents)
  words <- sum(up$history$words)
  row <- as.data.frame(glance(up))
  expect_equal(row$updates, up$updates)
  expect_gt(row$updates, first$updates)
  expect_identical(c(row$documents, row$words), c(documents, words))
  expect_match(utils::capture.output(print(up))[1],
               sprintf("%d documents, %d terms, %s words", documents, ncol(up$lambda),
                       format(words, big.mark = ",")), fixed = TRUE)
  expect_identical(summary(up)$overview$documents, documents)
  skip_if_not_installed("LDAvis")
  args <- borvik.tane:::ldavis_inputs(up)
  expect_equal(sum(args$doc.length), sum(args$term.frequency))
  expect_equal(sum(args$term.frequency), words)
})

test_that("a model taken over in place goes on as one rebuilt from its lambda, new columns included", {
  # Chunk 1 from an empty model, then chunk 2 (with new terms) from the
  # returned model itself and from a copy of its lambda and update count.
  corpus <- count_matrix(update_docs(1:60, 1:400))
  first <- fit_rows(corpus[1:30, 1:250])
  second <- fit_rows(corpus[31:60, ])
  settings <- list(num_topics = 4L, passes = 2L, batch_size = 7L, max_iter = 50L,
                   tau0 = 3, kappa = 0.6, eta = 0.05, alpha = 0.2, threads = 2L,
                   total_docs = NA_real_, seed = NA_real_, first_batch = 0L,
                   callback_every = 0L, gamma = NULL)
  go_on <- function(rebuilt) {
    set.seed(21)
    one <- lda_fit(first$doc_start, first$term_ids, first$counts, 250L, settings,
                   NULL, NULL)
    start <- if (rebuilt) lda_model_lambda(one$model)[c("Lambda", "updates")] else one$model
    if (rebuilt) names(start) <- c("lambda", "updates")
    two <- lda_fit(second$doc_start, second$term_ids, second$counts, 400L,
                   settings, start, NULL)
    list(model = lda_model_lambda(two$model), gamma = two$Gamma,
         seed = .Random.seed, same_model = identical(two$model, one$model))
  }
  held <- go_on(FALSE)
  rebuilt <- go_on(TRUE)
  expect_true(held$same_model)
  expect_false(rebuilt$same_model)
  expect_identical(held[c("model", "gamma", "seed")], rebuilt[c("model", "gamma", "seed")])
  expect_identical(held$model$updates, 2L * 5L + 2L * 5L)
  expect_identical(dim(held$model$Lambda), c(4L, 400L))
})

test_that("a held model refuses fewer terms than it has, and stays usable", {
  corpus <- count_matrix(update_docs(1:20, 1:100))
  rows <- fit_rows(corpus)
  settings <- list(num_topics = 3L, passes = 1L, batch_size = 5L, max_iter = 20L,
                   tau0 = 1, kappa = 0.7, eta = 0.1, alpha = 0.3, threads = 1L,
                   total_docs = NA_real_, seed = NA_real_, first_batch = 0L,
                   callback_every = 0L, gamma = NULL)
  set.seed(2)
  fit <- lda_fit(rows$doc_start, rows$term_ids, rows$counts, 100L, settings, NULL, NULL)
  before <- lda_model_lambda(fit$model)
  expect_error(lda_fit(rows$doc_start, rows$term_ids, rows$counts, 99L, settings,
                       fit$model, NULL),
               "num_terms must be at least the model's 100 terms", class = "std::invalid_argument")
  expect_identical(lda_model_lambda(fit$model), before)
  again <- lda_fit(rows$doc_start, rows$term_ids, rows$counts, 100L, settings, fit$model, NULL)
  expect_identical(lda_model_lambda(again$model)$updates, 8L)
})
