# Small fits of every kind a user may hold, for the tests that every
# function taking a fit reads each of them right: the default fit (collapsed
# sweeps), a variational batch and an online fit, a stream fitted without
# document topics, an update that added terms, a checkpoint read back, and
# a fit damaged by hand.

# Three planted topics of 8 documents each, and two terms that every
# document uses, whose topic in a document only its topic vector decides.
kinds_corpus <- function() {
  set.seed(11)
  counts <- planted_corpus(topics = 3, docs_per_topic = 8, terms_per_topic = 6,
                           words_per_doc = 40)$counts
  cbind(counts, common_1 = 4 + (seq_len(24) %% 3), common_2 = 3)
}

# The same documents under other names with three terms no fit has seen.
kinds_new_docs <- function() {
  x <- kinds_corpus()[c(2, 10, 18), ]
  rownames(x) <- paste0("new", 1:3)
  cbind(x, extra_1 = c(3, 0, 1), extra_2 = c(0, 2, 0), extra_3 = c(1, 1, 1))
}

# A named list of fits, one per kind, each with `data`: counts of the
# documents it kept (or that it was fitted on, for a stream).
fit_kinds <- function() {
  x <- kinds_corpus()
  set.seed(1)
  batch <- lda_online(x, k = 3, method = "vb", threads = 1)
  set.seed(6)
  collapsed <- lda_online(x, k = 3, threads = 1)
  set.seed(2)
  online <- lda_online(x, k = 3, schedule = "online", batch_size = 5,
                       passes = 2, threads = 1)
  set.seed(3)
  stream <- lda_online(list(x[1:12, ], x[13:24, ]), k = 3, passes = 2,
                       batch_size = 6, threads = 1)
  set.seed(4)
  updated <- suppressMessages(lda_update(batch, kinds_new_docs(),
                                         new_terms = "add", threads = 1))
  # A checkpoint left by a stream that failed in its second pass.
  path <- tempfile(fileext = ".rds")
  stream_calls <- 0
  failing <- function(i) {
    stream_calls <<- stream_calls + 1
    if (stream_calls > 3) stop("the disk went away")
    checkpoint_stream()(i)
  }
  set.seed(5)
  try(lda_online(failing, k = 3, passes = 2, batch_size = 6, threads = 1,
                 keep_doc_topic = TRUE, checkpoint = path, checkpoint_every = 1),
      silent = TRUE)
  checkpoint <- readRDS(path)
  unlink(path)
  damaged <- batch
  damaged$lambda[1, 1] <- -1
  list(collapsed = collapsed, batch = batch, online = online, stream = stream,
       updated = updated, checkpoint = checkpoint, damaged = damaged)
}

# The stream the checkpoint of fit_kinds() was written from, to resume it.
checkpoint_stream <- function() {
  x <- kinds_corpus()
  function(i) if (i > 2) NULL else x[if (i == 1) 1:12 else 13:24, ]
}

# Whether the fit kept the topics of the documents it was fitted on.
kept_documents <- function(fit) !is.null(fit$doc_topic)
