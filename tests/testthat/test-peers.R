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
  "fit <- lda_online(brown_dtm[seq(1, 4000, by = 10), ], k = 4, passes = 2)",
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
