# The one evaluator of the panel: any tool's topics scored the same way.
#
# score_topics(topic_word, doc_topic, x) takes a tool's k x terms topic-word
# matrix (rows summing to 1, columns in x's term order), its documents x k
# topic proportions (rows summing to 1) and the corpus x it was fitted on,
# and returns one row:
#   npmi        mean over the topics of the NPMI of each topic's top 10
#               terms: document co-occurrence over the whole of x, -1 for a
#               pair never found together (this package's coherence())
#   diversity   share of distinct terms among all topics' top 25
#               (this package's topic_diversity())
#   dead        topics with under 0.5% of the words, the words of a topic
#               being sum over documents of its proportion x the length
#   duplicates  pairs of topics sharing at least 5 of their top 10 terms
# coherence() and topic_diversity() take a fit; fit_like() wraps the
# matrices in the few fields they read, with settings of the ranges the
# package's fit check asks for (none of them is read by the scores).

fit_like <- function(topic_word, x) {
  dimnames(topic_word) <- list(paste0("topic", seq_len(nrow(topic_word))),
                               colnames(x))
  # The package's fit check wants every element of lambda positive; a
  # sampler's matrix (WarpLDA's) may hold exact zeros, which rank below every
  # other term either way, so they are raised to the least positive double.
  lambda <- pmax(topic_word, .Machine$double.xmin)
  structure(list(lambda = lambda, topic_word = topic_word,
                 settings = list(k = nrow(topic_word), passes = 1, batch_size = 1,
                                 max_iter = 1, tau0 = 0, kappa = 0, eta = 1,
                                 alpha = 1),
                 term_frequency = colSums(x), updates = 0L),
            class = "lda_online")
}

duplicate_pairs <- function(top) {
  k <- ncol(top)
  shared <- outer(seq_len(k), seq_len(k), Vectorize(function(a, b) {
    length(intersect(top[, a], top[, b]))
  }))
  sum(shared[upper.tri(shared)] >= 5)
}

score_topics <- function(topic_word, doc_topic, x) {
  stopifnot(ncol(topic_word) == ncol(x), nrow(doc_topic) == nrow(x),
            ncol(doc_topic) == nrow(topic_word))
  fit <- fit_like(topic_word, x)
  words <- colSums(doc_topic * Matrix::rowSums(x))
  data.frame(npmi = mean(borvik.tane::coherence(fit, x, n = 10)),
             diversity = borvik.tane::topic_diversity(fit, n = 25),
             dead = sum(words / sum(words) < 0.005),
             duplicates = duplicate_pairs(terms(fit, 10)))
}
