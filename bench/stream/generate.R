# Chunks of a synthetic corpus drawn from the LDA generative model of
# bench/prepare/synthetic.py (the same constants: 50,000 terms with Zipf base
# frequencies, 100 topics favouring random subsets of terms through
# Gamma(0.25, 1) weights, document lengths 1 + Poisson(149), topic
# proportions Dirichlet(0.1)), drawn in R so that a stream of any size can be
# made one chunk at a time and never held whole. Chunk i depends only on the
# seed and i, so every pass over the stream reads the same documents.

VOCABULARY <- 50000L
TOPICS <- 100L
TOPIC_SHAPE <- 0.25
DOC_TOPIC_ALPHA <- 0.1
MEAN_LENGTH <- 150

stream_topics <- function(seed) {
  set.seed(seed)
  base <- 1 / seq_len(VOCABULARY)
  beta <- matrix(rgamma(TOPICS * VOCABULARY, TOPIC_SHAPE), TOPICS) *
    rep(base, each = TOPICS)
  beta / rowSums(beta)
}

# Chunk i (1-based) of about `tokens` tokens as a documents x terms
# dgCMatrix named doc<global index> and w<term>, drawn with its own seed.
# The tokens of each topic are drawn together, one sample.int() call per
# topic, so that a chunk costs O(topics x vocabulary + tokens).
stream_chunk <- function(i, tokens, beta, seed) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, envir = globalenv()))
  set.seed(seed * 100003 + i)
  docs <- max(1L, round(tokens / MEAN_LENGTH))
  lengths <- 1L + rpois(docs, MEAN_LENGTH - 1)
  theta <- matrix(rgamma(docs * TOPICS, DOC_TOPIC_ALPHA), docs)
  theta <- theta / rowSums(theta)
  # Each document's tokens per topic, then each topic's terms at once.
  per_topic <- t(vapply(seq_len(docs), function(d) {
    tabulate(sample.int(TOPICS, lengths[d], replace = TRUE, prob = theta[d, ]),
             TOPICS)
  }, integer(TOPICS)))
  doc_of <- integer(sum(lengths))
  term_of <- integer(sum(lengths))
  at <- 0L
  for (k in seq_len(TOPICS)) {
    n <- sum(per_topic[, k])
    if (n == 0L) next
    idx <- at + seq_len(n)
    doc_of[idx] <- rep.int(seq_len(docs), per_topic[, k])
    term_of[idx] <- sample.int(VOCABULARY, n, replace = TRUE, prob = beta[k, ])
    at <- at + n
  }
  first <- (i - 1) * docs
  Matrix::sparseMatrix(
    i = doc_of, j = term_of, x = 1, dims = c(docs, VOCABULARY),
    dimnames = list(paste0("doc", first + seq_len(docs)),
                    paste0("w", seq_len(VOCABULARY)))
  )
}
