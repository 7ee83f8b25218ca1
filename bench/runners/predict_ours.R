# Time borvik.tane's predict() and perplexity() on a corpus's texts, after a
# fit of its training texts with lda_online(), as a user calls them.
#
# Usage: Rscript predict_ours.R key=value ...
#   lib corpus out topics passes batch max_iter tau0 kappa alpha eta seed
#       as for ours.R; the timed calls take every text of the corpus, the
#       training texts (train.i32) and then the whole held-out ones
#       (heldout.i32), as the Python runners' --infer does
#   threads  comma-separated thread counts for the inference calls
#            (default 1); above 1 needs a build whose predict() and
#            perplexity() take `threads`
#   reps     timed calls of each function per thread count (default 3)
#
# Writes OUT.json (the timings, one record per function and thread count)
# and OUT.lambda.f64 (the fit's lambda, for the shared evaluator).

source(file.path(dirname(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE))), "common.R"))

# Documents x terms counts with the terms named, as a user's matrix is,
# from one or more triplet files, their documents one after another.
count_matrix <- function(paths, num_terms) {
  parts <- lapply(paths, read_triplets)
  offsets <- cumsum(c(0L, vapply(parts, function(t) max(t$docs) + 1L, 0L)))
  docs <- unlist(Map(function(t, o) t$docs + o, parts, offsets[-length(offsets)]))
  Matrix::sparseMatrix(i = docs, j = unlist(lapply(parts, `[[`, "terms")),
                       x = as.double(unlist(lapply(parts, `[[`, "counts"))),
                       index1 = FALSE,
                       dims = c(offsets[[length(offsets)]], num_terms),
                       dimnames = list(NULL, paste0("w", seq_len(num_terms))))
}

main <- function() {
  a <- parse_args(commandArgs(trailingOnly = TRUE))
  library(borvik.tane, lib.loc = a$lib)
  thread_counts <- as.integer(strsplit(if (is.null(a$threads)) "1" else
    a$threads, ",")[[1]])
  reps <- as.integer(if (is.null(a$reps)) 3 else a$reps)
  meta <- jsonlite::fromJSON(file.path(a$corpus, "meta.json"))
  train <- count_matrix(file.path(a$corpus, "train.i32"), meta$num_terms)
  texts <- count_matrix(file.path(a$corpus, c("train.i32", "heldout.i32")),
                        meta$num_terms)

  takes_threads <- function(f) "threads" %in% names(formals(f))
  predict_fn <- utils::getS3method("predict", "lda_online")
  perplexity_fn <- utils::getS3method("perplexity", "lda_online")
  threaded <- takes_threads(predict_fn) && takes_threads(perplexity_fn)
  if (!threaded && any(thread_counts != 1L)) {
    stop("this build's predict() and perplexity() take no `threads`")
  }
  with_threads <- function(args, threads) {
    if (threaded) c(args, list(threads = threads)) else args
  }

  fit_args <- list(train, k = as.integer(a$topics),
                   passes = as.integer(a$passes),
                   batch_size = as.integer(a$batch),
                   max_iter = as.integer(a$max_iter), tau0 = as.double(a$tau0),
                   kappa = as.double(a$kappa), eta = as.double(a$eta),
                   alpha = as.double(a$alpha))
  if (takes_threads(lda_online)) {
    fit_args$threads <- max(thread_counts)
  }
  set.seed(as.integer(a$seed))
  fit <- timed(do.call(lda_online, fit_args))
  model <- fit$value

  calls <- list()
  for (threads in thread_counts) {
    for (what in c("predict", "perplexity")) {
      f <- if (what == "predict") predict_fn else perplexity_fn
      runs <- lapply(seq_len(reps), function(i) {
        timed(do.call(f, with_threads(list(model, texts), threads)))
      })
      calls[[length(calls) + 1L]] <- list(
        what = what, name = paste0(what, "()"), threads = threads,
        seconds = I(vapply(runs, `[[`, 0, "seconds")),
        others_cores = I(vapply(runs, `[[`, 0, "others_cores")),
        steal_cores = I(vapply(runs, `[[`, 0, "steal_cores")),
        value = if (what == "perplexity") runs[[1]]$value
      )
    }
  }

  con <- file(paste0(a$out, ".lambda.f64"), "wb")
  writeBin(as.vector(t(model$lambda)), con, size = 8, endian = "little")
  close(con)
  write_json(list(
    tool = "ours", fit_seconds = fit$seconds,
    fit_cpu_seconds = fit$own_cpu_seconds,
    fit_others_cores = fit$others_cores, fit_steal_cores = fit$steal_cores,
    fit_threads = if (is.null(fit_args$threads)) 1L else fit_args$threads,
    topics = nrow(model$lambda), terms = ncol(model$lambda), lambda = "raw",
    calls = calls, blas = blas_threads(),
    version = paste("borvik.tane",
                    utils::packageVersion("borvik.tane", lib.loc = a$lib)),
    clock = clock_kind
  ), paste0(a$out, ".json"))
}

main()
