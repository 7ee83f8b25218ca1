#' Topic coherence
#'
#' Scores each topic by how often its top terms occur together in the
#' documents of a reference corpus `x`: the training corpus, or better a
#' held-out or larger one. Higher is more coherent. Coherence measured this
#' way follows human judgements of topic quality more closely than
#' perplexity does (Mimno et al., 2011; Lau, Newman and Baldwin, 2014).
#'
#' @section Definitions:
#' The topic's top `n` terms are `terms(fit, n)`, ranked by probability:
#' \eqn{w_1, \dots, w_n}{w_1, ..., w_n}. Documents count as sets of terms:
#' \eqn{D(w)} is the number of documents of `x` holding term `w` at least
#' once, \eqn{D(w_i, w_j)} the number holding both, and \eqn{N} the number
#' of documents of `x` (all of them, those without any of the fit's terms
#' included). Logarithms are natural (the base cancels out of
#' NPMI). A topic's score is the mean over the pairs \eqn{i < j} of its
#' top terms:
#' * `"npmi"`, normalised pointwise mutual information (Bouma, 2009), with
#'   \eqn{P(w) = D(w) / N}{P(w) = D(w) / N} and
#'   \eqn{P(w_i, w_j) = D(w_i, w_j) / N}{P(w_i, w_j) = D(w_i, w_j) / N}:
#'   \deqn{\mathrm{NPMI}(w_i, w_j) = \frac{\log \frac{P(w_i, w_j)}{P(w_i)
#'   P(w_j)}}{-\log P(w_i, w_j)},}{NPMI(w_i, w_j) = log(P(w_i, w_j) /
#'   (P(w_i) P(w_j))) / -log P(w_i, w_j),}
#'   in \[-1, 1\]: 0 for terms that occur independently, 1 for terms that
#'   always occur together. No smoothing is added: a pair that never occurs
#'   together scores -1 (the limit as \eqn{P(w_i, w_j) \to 0}{P(w_i, w_j)
#'   -> 0}), and a pair found in every document scores 1.
#' * `"umass"` (Mimno et al., 2011), with the higher-ranked term's document
#'   frequency below and 1 added to the co-document count:
#'   \deqn{\mathrm{UMass}(w_i, w_j) = \log \frac{D(w_i, w_j) + 1}{D(w_i)},
#'   \quad i < j,}{UMass(w_i, w_j) = log((D(w_i, w_j) + 1) / D(w_i)), i < j,}
#'   at most \eqn{\log 2}{log 2} and usually negative. Mimno et al. report
#'   the sum over the pairs; the mean reported here is that sum divided by
#'   \eqn{n(n-1)/2}{n(n-1)/2}, so scores for different `n` compare.
#'
#' Terms of `x` are matched to the fit's by name; terms the fit does not
#' know are ignored. A top term that occurs in no document of `x` (or is not
#' a term of `x` at all) has no document frequency, and the pairs that
#' involve it are left out of the mean, with a warning; a topic with no pair
#' left scores `NA`. Counts only say whether a document holds a term: a term
#' that occurs 5 times in a document counts once.
#'
#' The counting is done in compiled code on the sparse matrix: it reads the
#' document lists of the topics' top terms only and counts the pairs found
#' together document by document, so its memory does not grow with the
#' vocabulary.
#'
#' text2vec also exports a `coherence()` function (for its own inputs);
#' with text2vec attached after this package, call
#' `borvik.tane::coherence()`.
#'
#' @param fit A fit from [lda_online()].
#' @param x The reference corpus: document-term counts in any form that
#'   [lda_online()] takes. A matrix without term (column) names is taken to
#'   be in the fit's term order.
#' @param n Number of top terms per topic, at least 2; more than the fit's
#'   terms count as all of them. The count keeps an `n` x `n` table, so an
#'   `n` whose table would not fit in the memory available is refused (an
#'   error of class `"borvik_tane_input_error"`). The count checks for
#'   interrupts as it goes.
#' @param measure `"npmi"` (the default) or `"umass"`.
#' @return A numeric vector with one score per topic, named by the topic
#'   labels.
#' @references
#' Bouma, G. (2009). Normalized (pointwise) mutual information in
#' collocation extraction. *Proceedings of GSCL*, 31--40.
#'
#' Lau, J. H., Newman, D. and Baldwin, T. (2014). Machine reading tea
#' leaves: automatically evaluating topic coherence and topic model quality.
#' *Proceedings of EACL*, 530--539.
#'
#' Mimno, D., Wallach, H., Talley, E., Leenders, M. and McCallum, A. (2011).
#' Optimizing semantic coherence in topic models. *Proceedings of EMNLP*,
#' 262--272.
#' @seealso [topic_diversity()], [terms.lda_online()].
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:1000, ], k = 5)
#' coherence(fit, brown_dtm)
#' mean(coherence(fit, brown_dtm, n = 5, measure = "umass"))
#' @export
coherence <- function(fit, x, n = 10, measure = c("npmi", "umass")) {
  check_fit(fit)
  measure <- choice_arg(abbreviated_choice(measure, c("npmi", "umass")),
                        c("npmi", "umass"), "measure")
  n <- min(whole_number_arg(n, "n", min = 2), ncol(fit$lambda))
  counts <- counts_on_fit_terms(x, fit, "x")
  if (nrow(counts) == 0L) {
    input_error("`x` has no documents.")
  }
  check_native_memory(coherence_memory_bytes(n, counts),
                      sprintf("Counting the pairs of %s top terms", format_count(n)),
                      "Use a smaller `n` (10 to 20 top terms is usual)")
  top <- matrix(match(top_terms(fit, n), colnames(fit$lambda)) - 1L, nrow = n)
  scores <- topic_coherence_routine(counts@p, counts@i, nrow(counts), top)

  absent <- scores$doc_freq == 0L
  if (any(absent)) {
    warning(sprintf(
      "%d of the topics' top terms occur in no document of `x` (%s); the pairs with them are left out%s.",
      sum(absent), quoted_list(unique(colnames(fit$lambda)[top[absent] + 1L])),
      if (any(colSums(!absent) < 2L)) ", and topics with no pair left score NA" else ""
    ), call. = FALSE)
  }
  score <- scores[[measure]]
  score[is.nan(score)] <- NA_real_
  stats::setNames(score, rownames(fit$lambda))
}

# Bytes of the native count's buffers for n top terms over the reference
# corpus `counts`: the n x n table of co-document counts (4 bytes a cell),
# the per-document list heads, and at most one 8-byte node per entry of the
# corpus (each entry read once per topic, the pool reused across topics).
coherence_memory_bytes <- function(n, counts) {
  n <- as.double(n)
  4 * n * n + 4 * nrow(counts) + 8 * length(counts@i) + 24 * n
}

#' Topic diversity
#'
#' The share of distinct terms among all topics' top `n` terms (Dieng, Ruiz
#' and Blei, 2020): 1 when no two topics share a top term, `1 / k` when all
#' `k` topics have the same top terms. Topics that repeat one another, or
#' dead topics that keep the corpus's most frequent words, lower it.
#'
#' @param fit A fit from [lda_online()].
#' @param n Number of top terms per topic (at most the number of terms);
#'   Dieng et al. use 25.
#' @return A single number in (0, 1].
#' @references Dieng, A. B., Ruiz, F. J. R. and Blei, D. M. (2020). Topic
#'   modeling in embedding spaces. *Transactions of the Association for
#'   Computational Linguistics* 8, 439--453.
#' @seealso [coherence()], [terms.lda_online()].
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:1000, ], k = 5)
#' topic_diversity(fit)
#' topic_diversity(fit, n = 10)
#' @export
topic_diversity <- function(fit, n = 25) {
  check_fit(fit)
  top <- top_terms(fit, n)
  length(unique(as.vector(top))) / length(top)
}
