# From the containers users hold to the fitting routine, and the checks on
# the way.

fit_with_seed <- function(x, seed = 42, ...) {
  set.seed(seed)
  lda_online(x, k = 3, passes = 3, batch_size = 2, ...)
}

test_that("the same corpus in every container gives the same fit", {
  m <- small_counts()
  expected <- fit_with_seed(Matrix::Matrix(m, sparse = TRUE))
  long <- as_long_table(m)
  # Documents and terms without counts are given through factor levels.
  long_factors <- transform(long, doc = factor(doc, rownames(m)),
                            term = factor(term, colnames(m)))
  tidy <- setNames(long_factors, c("document", "term", "count"))
  containers <- list(
    base_double = m,
    base_integer = `storage.mode<-`(m, "integer"),
    dgTMatrix = methods::as(Matrix::Matrix(m, sparse = TRUE), "TsparseMatrix"),
    dgeMatrix = Matrix::Matrix(m, sparse = FALSE),
    data_frame_by_name = long_factors[, c("count", "term", "doc")],
    data_frame_by_position = setNames(long_factors, c("a", "b", "c")),
    tidytext_columns = tidy
  )
  # A dgCMatrix may store zeros, which count for nothing.
  cells <- which(m != 0, arr.ind = TRUE)
  empty_cell <- which(m == 0, arr.ind = TRUE)[1, ]
  containers$dgCMatrix_stored_zero <- Matrix::sparseMatrix(
    i = c(cells[, 1], empty_cell[[1]]), j = c(cells[, 2], empty_cell[[2]]),
    x = c(m[cells], 0), dims = dim(m), dimnames = dimnames(m))
  expect_gt(length(containers$dgCMatrix_stored_zero@x), sum(m != 0))
  # quanteda's dfm is a dgCMatrix with extra slots.
  class_env <- new.env()
  methods::setClass("dfm_like", contains = "dgCMatrix",
                    slots = c(docvars = "data.frame"), where = class_env)
  containers$dgCMatrix_subclass <- methods::new(
    "dfm_like", Matrix::Matrix(m, sparse = TRUE), docvars = data.frame()
  )
  if (requireNamespace("slam", quietly = TRUE)) {
    containers$simple_triplet_matrix <- slam::as.simple_triplet_matrix(m)
    tdm <- slam::as.simple_triplet_matrix(t(m))
    class(tdm) <- c("TermDocumentMatrix", class(tdm))
    containers$term_document_matrix <- tdm
  }
  for (name in names(containers)) {
    fit <- fit_with_seed(containers[[name]])
    expect_identical(fit$lambda, expected$lambda, label = name)
    expect_identical(fit$gamma, expected$gamma, label = name)
  }
})

test_that("symmetric and triangular Matrix classes are read in full", {
  symmetric <- matrix(c(3, 1, 0, 1, 2, 4, 0, 4, 1), 3)
  triangular <- symmetric * upper.tri(symmetric, diag = TRUE)
  for (m in list(symmetric, triangular)) {
    stored <- Matrix::Matrix(m, sparse = TRUE)
    expect_false(methods::is(stored, "generalMatrix"))
    expect_identical(fit_with_seed(stored)$lambda, fit_with_seed(m)$lambda)
  }
})

test_that("documents and terms without counts are kept, in the input's order", {
  m <- small_counts()
  fit <- fit_with_seed(m, alpha = 0.25)
  expect_identical(dimnames(fit$lambda), list(paste0("topic", 1:3), colnames(m)))
  expect_identical(dimnames(fit$gamma), list(rownames(m), paste0("topic", 1:3)))
  expect_identical(fit$term_frequency, colSums(m))
  # The wordless document d4 reached the fit as a document: its topic vector
  # is the prior, which gives equal proportions.
  expect_equal(unname(fit$gamma["d4", ]), rep(0.25, 3))
  expect_equal(unname(fit$doc_topic["d4", ]), rep(1 / 3, 3))
  # The unused term t6 took part as a term without counts: each of the 9
  # updates (3 passes of 3 minibatches) only blended its initial draws
  # (column 6 of the 3 x 6 start) towards the prior eta (the default, 0.02).
  set.seed(42)
  start <- rgamma(18, 100, scale = 0.01)[16:18]
  keep <- prod(1 - (1:9 + 10)^-0.7)
  expect_equal(unname(fit$lambda[, "t6"]), start * keep + (1 - keep) * 0.02,
               tolerance = 1e-12)
  expect_equal(rowSums(fit$topic_word), setNames(rep(1, 3), rownames(fit$lambda)))
})

test_that("names stick to the right rows and columns of a planted corpus", {
  set.seed(3)
  planted <- planted_corpus()
  # Shuffle documents and terms so that a mix-up of positions would show.
  counts <- planted$counts[sample(nrow(planted$counts)),
                           sample(ncol(planted$counts))]
  for (x in list(counts, as_long_table(counts))) {
    set.seed(9)
    fit <- lda_online(x, k = 2, passes = 20, batch_size = 10, alpha = 0.5)
    expect_setequal(colnames(fit$lambda), colnames(counts))
    owner_of_term <- substr(colnames(fit$topic_word), 1, 1)
    topic_of_term <- apply(fit$topic_word, 2, which.max)
    # Each planted topic's terms all land in one fitted topic, a different
    # one for each planted topic.
    mapping <- lapply(split(topic_of_term, owner_of_term), unique)
    expect_true(all(lengths(mapping) == 1))
    mapping <- unlist(mapping)
    expect_length(unique(mapping), 2)
    owner_of_doc <- setNames(letters[planted$owner],
                             rownames(planted$counts))[rownames(fit$doc_topic)]
    main_topic <- apply(fit$doc_topic, 1, which.max)
    expect_identical(unname(main_topic), unname(mapping[owner_of_doc]))
  }
})

test_that("a long table orders documents and terms by factor levels or first appearance", {
  long <- data.frame(doc = c(10, 2, 10, 7), term = c("z", "y", "y", "x"),
                     count = c(1, 2, 3, 4))
  fit <- fit_with_seed(long)
  expect_identical(rownames(fit$gamma), c("10", "2", "7"))
  expect_identical(colnames(fit$lambda), c("z", "y", "x"))
  long$doc <- factor(long$doc, levels = c(2, 7, 10, 99))
  fit <- fit_with_seed(long)
  expect_identical(rownames(fit$gamma), c("2", "7", "10", "99"))
})

test_that("repeated (document, term) entries are added up", {
  once <- data.frame(doc = c("a", "a", "b"), term = c("x", "y", "y"),
                     count = c(3, 1, 2))
  split <- data.frame(doc = c("a", "a", "b", "a"), term = c("x", "y", "y", "x"),
                      count = c(1, 1, 2, 2))
  expect_identical(fit_with_seed(split)$lambda, fit_with_seed(once)$lambda)
  triplets <- Matrix::sparseMatrix(i = c(1, 1, 2, 1), j = c(1, 2, 2, 1),
                                   x = c(1, 1, 2, 2), repr = "T",
                                   dimnames = list(c("a", "b"), c("x", "y")))
  expect_identical(fit_with_seed(triplets)$lambda, fit_with_seed(once)$lambda)
})

test_that("names are generated when the input has none", {
  m <- unname(small_counts())
  fit <- fit_with_seed(m)
  expect_identical(rownames(fit$gamma), paste0("doc", 1:5))
  expect_identical(colnames(fit$lambda), paste0("term", 1:6))
})

test_that("set.seed() reproduces a fit and the fit records its settings and call", {
  m <- small_counts()
  first <- fit_with_seed(m, seed = 7)
  second <- fit_with_seed(m, seed = 7)
  other <- fit_with_seed(m, seed = 8)
  expect_identical(first, second)
  expect_false(identical(first$lambda, other$lambda))
  expect_s3_class(first, "lda_online")
  expect_identical(first$settings, list(k = 3L, passes = 3L, batch_size = 2L,
    max_iter = 100L, tau0 = 10, kappa = 0.7, eta = 0.02, alpha = 1,
    schedule = "online", method = "vb"))
  expect_identical(first$call[[1]], as.name("lda_online"))
})

test_that("bad input is refused with the argument's name before anything is fitted", {
  m <- small_counts()
  negative <- m; negative[1, 2] <- -1
  missing_count <- m; missing_count[2, 2] <- NA
  fraction <- m; fraction[3, 1] <- 0.5
  infinite <- m; infinite[1, 1] <- Inf
  huge <- m; huge[1, 1] <- 2^31
  repeated_names <- m; colnames(repeated_names)[2] <- "t1"
  too_big_sum <- data.frame(doc = c("a", "a"), term = c("x", "x"),
                            count = c(2^31 - 1, 1))
  cases <- list(
    list(x = negative, args = list(), pattern = "`x` holds negative counts"),
    list(x = missing_count, args = list(), pattern = "`x` holds missing \\(NA\\) counts"),
    list(x = fraction, args = list(), pattern = "`x` .* not finite whole numbers"),
    list(x = infinite, args = list(), pattern = "`x` .* not finite whole numbers"),
    list(x = huge, args = list(), pattern = "`x` holds a count above 2147483647"),
    list(x = too_big_sum, args = list(), pattern = "`x` holds a count above 2147483647"),
    list(x = repeated_names, args = list(), pattern = "`x` has repeated term .*'t1'"),
    list(x = m[0, ], args = list(), pattern = "`x` is an empty corpus: it has no documents"),
    list(x = m[, 0], args = list(), pattern = "`x` is an empty corpus: it has no terms"),
    list(x = m * 0, args = list(), pattern = "`x` is an empty corpus: all its counts are zero"),
    # A character vector is a stream of .rds paths.
    list(x = "text", args = list(), pattern = "`x` is a character vector of 1 text, not counts: .* A character `x` is read as a stream of .rds files"),
    list(x = "text.rds", args = list(), pattern = "`x\\[1\\]`: the file \"text.rds\" does not exist: a character `x` is read as paths of .rds files"),
    list(x = list("a"), args = list(), pattern = "`x` is a list of character vectors \\(tokens\\), not counts"),
    list(x = list(1:3), args = list(), pattern = "`x\\[\\[1\\]\\]` must be a document-term matrix"),
    list(x = matrix("1", 2, 2), args = list(), pattern = "`x` must hold numeric counts"),
    list(x = data.frame(a = 1:2, b = 1:2), args = list(), pattern = "`x` as a data.frame needs"),
    list(x = data.frame(doc = c("a", NA), term = "x", count = 1), args = list(),
         pattern = "`x`'s document column 'doc' holds missing"),
    list(x = data.frame(doc = "a", term = "x", count = "1"), args = list(),
         pattern = "`x`'s count column 'count' must be numeric"),
    list(x = m, args = list(k = 0), pattern = "`k` must be a single whole number of at least 1"),
    list(x = m, args = list(k = 2.5), pattern = "`k` must be .* not 2.5"),
    list(x = m, args = list(k = NA), pattern = "`k` must be"),
    list(x = m, args = list(k = c(2, 3)), pattern = "`k` must be .*length 2"),
    list(x = m, args = list(k = "3"), pattern = "`k` must be"),
    list(x = m, args = list(passes = 0), pattern = "`passes` must be"),
    list(x = m, args = list(batch_size = 0), pattern = "`batch_size` must be"),
    list(x = m, args = list(max_iter = 0), pattern = "`max_iter` must be"),
    list(x = m, args = list(eta = 0), pattern = "`eta` must be a single finite number above 0"),
    list(x = m, args = list(eta = Inf), pattern = "`eta` must be"),
    list(x = m, args = list(alpha = -1), pattern = "`alpha` must be"),
    list(x = m, args = list(alpha = NaN), pattern = "`alpha` must be"),
    list(x = m, args = list(tau0 = -1), pattern = "`tau0` must be a single finite number of at least 0"),
    list(x = m, args = list(tau0 = Inf), pattern = "`tau0` must be"),
    list(x = m, args = list(kappa = -0.5), pattern = "`kappa` must be"),
    list(x = m, args = list(kappa = NA_real_), pattern = "`kappa` must be"),
    list(x = m, args = list(kappa = 1e6), pattern = "`kappa` .* step size .* zero")
  )
  for (case in cases) {
    set.seed(1)
    seed_before <- .Random.seed
    args <- utils::modifyList(list(x = case$x, k = 2), case$args)
    expect_error(do.call(lda_online, args), case$pattern,
                 class = "borvik_tane_input_error", info = case$pattern)
    # The routine draws from R's generator at once; an untouched seed shows
    # that the call never got there.
    expect_identical(.Random.seed, seed_before, info = case$pattern)
  }
  expect_error(lda_online(m), "`k`, the number of topics, has no default",
               class = "borvik_tane_input_error")
})

test_that("the largest integer count is accepted", {
  m <- matrix(c(.Machine$integer.max, 1, 1, 1), 2, dimnames = list(c("a", "b"), c("x", "y")))
  counts <- count_matrix(m)
  expect_identical(fit_rows(counts)$counts, c(.Machine$integer.max, 1, 1, 1))
})

test_that("a fit receives every document in compressed rows, each in increasing term order", {
  m <- small_counts()
  rows <- fit_rows(count_matrix(m))
  expect_type(rows$doc_start, "integer")
  expect_type(rows$term_ids, "integer")
  expect_length(rows$doc_start, nrow(m) + 1L)
  back <- matrix(0, nrow(m), ncol(m))
  for (d in seq_len(nrow(m))) {
    entries <- seq_len(rows$doc_start[d + 1] - rows$doc_start[d]) + rows$doc_start[d]
    terms <- rows$term_ids[entries]
    expect_false(is.unsorted(terms, strictly = TRUE))
    back[d, terms + 1] <- rows$counts[entries]
  }
  expect_identical(back, unname(m))
})

# Priors at the edge of double precision: they pass the argument checks
# but could not be fitted, and are refused before anything is drawn,
# naming the argument.

brown_100 <- function() brown_dtm[1:100, ]

test_that("priors whose digamma or sums would overflow are refused, and the edge values fit", {
  # Each refused setting makes the fitting routine itself fail with
  # "numeric overflow" from the digamma function on this corpus; each
  # accepted one next to it fits.
  refused <- list(
    list(args = list(alpha = 1e-320, passes = 3),
         pattern = "`alpha` = 9.99\\d*e-321 is below the smallest normal double .*give `alpha` at least that"),
    list(args = list(eta = 1e-320, tau0 = 0, kappa = 0),
         pattern = "`eta` = 9.99\\d*e-321 is below the smallest normal double"),
    list(args = list(k = 20, alpha = 1e307),
         pattern = "`alpha` = 1e\\+307 is too large for `k` = 20 topics: .*k \\* alpha = Inf"),
    list(args = list(eta = 1e305),
         pattern = "`eta` = 1e\\+305 is too large for the 11,833 terms of `x`: .*n_terms \\* eta = Inf")
  )
  accepted <- list(
    list(alpha = .Machine$double.xmin, passes = 3),
    list(eta = .Machine$double.xmin, tau0 = 0, kappa = 0),
    list(alpha = 8e307),
    list(eta = 1.5e304)
  )
  triplets <- padded_triplets(count_matrix(brown_100()))
  in_routine <- function(args) {
    # lda_online()'s online schedule and default priors for k = 2.
    settings <- utils::modifyList(list(k = 2L, passes = 10L, tau0 = 10, kappa = 0.7,
                                       eta = 0.02, alpha = 1), args)
    set.seed(1)
    lda_call(triplets$doc_ids, triplets$term_ids, triplets$counts,
             num_topics = as.integer(settings$k), num_passes = as.integer(settings$passes),
             batch_size = 128L, max_iter = 100L, tau0 = settings$tau0,
             kappa = settings$kappa, eta = settings$eta, alpha = settings$alpha)
  }
  for (case in refused) {
    expect_refused_fit(utils::modifyList(list(x = brown_100(), k = 2), case$args),
                       case$pattern)
    expect_error(in_routine(case$args), "numeric overflow", info = case$pattern)
  }
  for (args in accepted) {
    set.seed(1)
    fit <- do.call(lda_online, utils::modifyList(list(x = brown_100(), k = 2,
                                                      schedule = "online"), args))
    expect_true(all(is.finite(fit$lambda)), info = names(args)[1])
    expect_equal(fit$lambda, in_routine(args)$Lambda, ignore_attr = TRUE)
  }
})
