# Refusals of lda_update() and of streams: input errors that name the
# argument (and the chunk), with the input fit and any checkpoint intact.

test_that("bad chunks, files, functions and data are refused, naming them", {
  good <- update_docs(1:10, 1:200)
  unnamed <- unname(as.matrix(good))
  dir <- fresh_folder()
  path <- file.path(dir, "one.rds")
  saveRDS(good, path)
  garbage <- file.path(dir, "garbage.rds")
  writeLines("not an rds file", garbage)
  fit <- seeded(31, function() lda_online(good, k = 2, schedule = "online", passes = 1,
                                          threads = 1))
  before <- unserialize(serialize(fit, NULL))
  foreign <- update_docs(11:20, 201:300)
  cases <- list(
    list(x = list(good, "a"), pattern = "`newdata\\[\\[2\\]\\]` must be a document-term matrix"),
    list(x = list(good, NULL), pattern = "`newdata\\[\\[2\\]\\]` is NULL"),
    list(x = list(good, list(good)), pattern = "`newdata\\[\\[2\\]\\]` is a list, not a chunk"),
    list(x = list(unnamed), pattern = "`newdata\\[\\[1\\]\\]` has no term \\(column\\) names"),
    list(x = list(good, good[0, ]), pattern = "`newdata\\[\\[2\\]\\]` is an empty corpus"),
    list(x = c(path, file.path(dir, "missing.rds")),
         pattern = "`newdata\\[2\\]`: the file \".*missing.rds\" does not exist"),
    list(x = c(garbage), pattern = "`newdata\\[1\\]`: the file .* cannot be read as .rds"),
    list(x = function(i) if (i == 2) stop("disk on fire") else if (i < 4) good,
         pattern = "`newdata` failed for chunk 2: disk on fire"),
    list(x = function(i) NULL, pattern = "`newdata` gave no chunk"),
    list(x = character(), pattern = "`newdata`, a stream of .rds files, must be"),
    list(x = list(), pattern = "`newdata` is an empty stream"),
    list(x = foreign, pattern = "`newdata` has no term the model knows"),
    list(x = list(good, foreign), pattern = "`newdata\\[\\[2\\]\\]` has no term the model knows")
  )
  for (case in cases) {
    expect_error(suppressMessages(lda_update(fit, case$x, threads = 1)),
                 case$pattern, class = "borvik_tane_input_error",
                 info = case$pattern)
  }
  expect_identical(fit, before)
})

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
