# Attaching topicmodels or seededlda after this package must leave
# perplexity(), terms() and posterior()/topics() working on a fit. Each case
# runs in a fresh R process, since attaching a peer here would change the
# generics the other tests call.

# Runs `lines` in a child R and returns the object they leave in `result`.
run_in_child <- function(lines) {
  script <- tempfile(fileext = ".R")
  output <- tempfile(fileext = ".rds")
  on.exit(unlink(c(script, output)), add = TRUE)
  writeLines(c(lines, sprintf("saveRDS(result, '%s')", output)), script)
  log <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                  c("--vanilla", shQuote(script)),
                                  stdout = TRUE, stderr = TRUE))
  if (!file.exists(output)) {
    stop("the child R process failed:\n", paste(log, collapse = "\n"))
  }
  readRDS(output)
}

fit_lines <- c(
  "suppressPackageStartupMessages(library(borvik.tane))",
  "set.seed(5)",
  "fit <- lda_online(brown_dtm[seq(1, 4000, by = 10), ], k = 4, threads = 1)",
  "newdata <- brown_dtm[seq(5, 4000, by = 40), ]",
  "own <- list(perplexity = perplexity(fit, newdata),",
  "            perplexity_dense = perplexity(fit, as.matrix(newdata)),",
  "            terms = terms(fit, 6), predict = predict(fit, newdata),",
  "            doc_topic = fit$doc_topic, topic_word = fit$topic_word)"
)

test_that("library(topicmodels) after this package changes nothing for a fit", {
  skip_if_not_installed("topicmodels")
  orders <- list(
    # The usual order: this package first, then the peer.
    after = c(fit_lines, "suppressPackageStartupMessages(library(topicmodels))"),
    # topicmodels' namespace already loaded (by another package, say) when
    # this package loads, and attached later.
    loaded_before = c("loadNamespace('topicmodels')", fit_lines,
                      "suppressPackageStartupMessages(library(topicmodels))")
  )
  for (order in names(orders)) {
    seen <- run_in_child(c(
      orders[[order]],
      "dtm <- slam::as.simple_triplet_matrix(as.matrix(newdata))",
      "result <- list(own = own,",
      "  perplexity_generic = find('perplexity')[1],",
      "  perplexity = perplexity(fit, newdata),",
      "  perplexity_dense = perplexity(fit, as.matrix(newdata)),",
      "  perplexity_triplets = perplexity(fit, dtm),",
      "  perplexity_plugin = perplexity(fit, newdata, method = 'plugin'),",
      "  own_plugin = borvik.tane::perplexity(fit, newdata, method = 'plugin'),",
      "  terms = terms(fit, 6),",
      "  posterior = posterior(fit, newdata),",
      "  posterior_own = posterior(fit))",
      # topicmodels' own fits still dispatch to its own methods.
      "data('AssociatedPress', package = 'topicmodels')",
      "ap <- AssociatedPress[1:40, ]",
      "ap <- ap[, slam::col_sums(ap) > 0]",
      "vem <- LDA(ap, k = 2, control = list(seed = 1, em = list(iter.max = 5)))",
      "result$vem_perplexity <- perplexity(vem, ap)",
      "result$vem_terms <- terms(vem, 3)",
      "result$vem_posterior_dim <- dim(posterior(vem)$topics)"
    ))
    own <- seen$own
    expect_identical(seen$perplexity_generic, "package:topicmodels", info = order)
    for (value in c("perplexity", "perplexity_dense", "perplexity_triplets")) {
      expect_identical(seen[[value]], own$perplexity, info = paste(order, value))
    }
    expect_identical(seen$perplexity_plugin, seen$own_plugin, info = order)
    expect_identical(seen$terms, own$terms, info = order)
    expect_identical(seen$posterior, list(terms = own$topic_word, topics = own$predict),
                     info = order)
    expect_identical(seen$posterior_own, list(terms = own$topic_word, topics = own$doc_topic),
                     info = order)
    expect_true(is.finite(seen$vem_perplexity) && seen$vem_perplexity > 1, info = order)
    expect_identical(dim(seen$vem_terms), c(3L, 2L), info = order)
    expect_identical(seen$vem_posterior_dim, c(40L, 2L), info = order)
  }
})

test_that("library(seededlda) after this package leaves terms() and perplexity(), and adds topics()", {
  skip_if_not_installed("seededlda")
  seen <- run_in_child(c(
    fit_lines,
    "suppressPackageStartupMessages(library(seededlda))",
    "result <- list(own = own,",
    "  terms_generic = find('terms')[1],",
    "  perplexity_generic = find('perplexity')[1],",
    "  terms = terms(fit, 6), perplexity = perplexity(fit, newdata),",
    "  topics = topics(fit), topics_min = topics(fit, min_prob = 0.6),",
    "  topics_select = topics(fit, select = c('topic2', 'topic3')),",
    "  bad_select = tryCatch(topics(fit, select = 'topic9'), error = conditionMessage))"
  ))
  own <- seen$own
  expect_identical(c(seen$terms_generic, seen$perplexity_generic),
                   c("package:seededlda", "package:seededlda"))
  expect_identical(seen$terms, own$terms)
  expect_identical(seen$perplexity, own$perplexity)

  labels <- colnames(own$doc_topic)
  best <- factor(labels[max.col(own$doc_topic, "first")], levels = labels)
  names(best) <- rownames(own$doc_topic)
  expect_identical(seen$topics, best)
  confident <- best
  confident[apply(own$doc_topic, 1, max) < 0.6] <- NA
  expect_identical(seen$topics_min, confident)
  expect_true(anyNA(seen$topics_min) && !all(is.na(seen$topics_min)))
  two <- own$doc_topic[, c("topic2", "topic3")]
  expect_identical(as.character(seen$topics_select),
                   c("topic2", "topic3")[max.col(two, "first")])
  expect_match(seen$bad_select, "`select` must name topics of the fit")
})

# Runs `setup` (attaching a peer and making its model), evaluates the list
# `calls` on the model, attaches this package and evaluates `calls` again:
# returns list(before, after, perplexity_generic, extra) where `extra` is
# `extra_call` evaluated at the end.
around_attach <- function(setup, calls, extra_call = "NULL") {
  run_in_child(c(
    setup,
    sprintf("before <- %s", calls),
    "suppressPackageStartupMessages(library(borvik.tane))",
    sprintf("result <- list(before = before, after = %s,", calls),
    "  perplexity_generic = find('perplexity')[1],",
    sprintf("  extra = %s)", extra_call)
  ))
}

test_that("this package attached after topicmodels leaves topicmodels' fits their methods", {
  skip_if_not_installed("topicmodels")
  seen <- around_attach(
    c("suppressPackageStartupMessages(library(topicmodels))",
      "data('AssociatedPress', package = 'topicmodels')",
      "ap <- AssociatedPress[1:100, ]",
      "vem <- LDA(ap, 2, control = list(seed = 1, em = list(iter.max = 5)))"),
    paste("list(perplexity = perplexity(vem), perplexity_new = perplexity(vem, ap[1:20, ]),",
          "terms = terms(vem, 4), topics = topics(vem, 2),",
          "posterior = posterior(vem)$topics, loglik = logLik(vem))"),
    "tryCatch(perplexity(1:3), error = function(e) class(e))"
  )
  expect_identical(seen$perplexity_generic, "package:borvik.tane")
  expect_identical(seen$after, seen$before)
  expect_true("borvik_tane_input_error" %in% seen$extra)
})

test_that("topics() on a fit gives what topicmodels' topics() gives on a model of the same proportions", {
  skip_if_not_installed("topicmodels")
  for (order in c("ours_first", "topicmodels_first")) {
    attach_lines <- c("suppressPackageStartupMessages(library(borvik.tane))",
                      "suppressPackageStartupMessages(library(topicmodels))")
    if (order == "topicmodels_first") attach_lines <- rev(attach_lines)
    seen <- run_in_child(c(
      attach_lines,
      "set.seed(1)",
      "fit <- lda_online(brown_dtm[1:60, ], k = 4, passes = 2)",
      # A topicmodels model holding the fit's proportions: its own topics()
      # is the reference.
      "twin <- new('LDA_VEM', k = 4L, gamma = unname(fit$doc_topic),",
      "  documents = rownames(fit$doc_topic), terms = colnames(fit$topic_word),",
      "  beta = log(unname(fit$topic_word)), Dim = dim(brown_dtm[1:60, ]))",
      "cases <- list(list(), list(k = 2), list(threshold = 0.3),",
      "              list(k = 2, threshold = 0.2), list(k = 9))",
      "result <- lapply(cases, function(args) list(",
      "  ours = do.call(topics, c(list(fit), args)),",
      "  theirs = do.call(topics, c(list(twin), args))))",
      "result$loglik <- logLik(fit)",
      "result$own_loglik <- borvik.tane:::logLik.lda_online(fit)",
      "result$bad_k <- tryCatch(topics(fit, k = 0), error = conditionMessage)"
    ))
    for (case in seen[1:5]) expect_identical(case$ours, case$theirs, info = order)
    # The threshold case keeps a varying number of topics per document.
    expect_true(is.list(seen[[3]]$ours), info = order)
    expect_identical(seen$loglik, seen$own_loglik, info = order)
    expect_match(seen$bad_k, "`k` must be a single whole number", info = order)
  }
})

test_that("this package attached after seededlda leaves seededlda's models their perplexity()", {
  skip_if_not_installed("seededlda")
  seen <- around_attach(
    c("suppressPackageStartupMessages(library(seededlda))",
      "toks <- quanteda::tokens(quanteda::data_corpus_inaugural[1:10])",
      "x <- quanteda::dfm_remove(quanteda::dfm(toks), quanteda::stopwords('en'))",
      "model <- textmodel_lda(x, k = 3, max_iter = 100, verbose = FALSE)"),
    # seededlda's topics() breaks ties at random (max.col): the same draws
    # before and after.
    "list(perplexity = perplexity(model), terms = terms(model, 4), topics = {set.seed(1); topics(model)})"
  )
  expect_identical(seen$perplexity_generic, "package:borvik.tane")
  expect_identical(seen$after, seen$before)
})

test_that("topics()' share cut-offs are refused outside 0 to 1, and taken at both ends", {
  set.seed(3)
  fit <- lda_online(small_counts(), k = 2, passes = 1)
  for (bad in list(1.5, -0.1, NA_real_, Inf, "0.5", c(0.1, 0.2), NULL)) {
    info <- deparse(bad)
    expect_error(topics_lda_online(fit, min_prob = bad),
                 "^`min_prob` must be a single number between 0 and 1, not ",
                 class = "borvik_tane_input_error", info = info)
    expect_error(most_likely_topics(fit, threshold = bad),
                 "^`threshold` must be a single number between 0 and 1, not ",
                 class = "borvik_tane_input_error", info = info)
  }
  # min_prob = 1 leaves a topic only to a document wholly of it; 0 to every
  # document.
  best <- topics_lda_online(fit, min_prob = 0)
  expect_false(anyNA(best))
  expect_identical(is.na(topics_lda_online(fit, min_prob = 1)),
                   apply(fit$doc_topic, 1L, max) < 1)
  # threshold = 0 keeps every topic whose share is above 0: both topics of
  # every document, as a topics x documents matrix.
  all_kept <- most_likely_topics(fit, threshold = 0)
  expect_identical(dim(all_kept), c(2L, nrow(fit$doc_topic)))
  expect_true(all(apply(all_kept, 2L, sort) == 1:2))
})
