# Rankings of each topic's terms beyond probability and relevance (FREX,
# exclusivity, lift), and short topic labels made from them.

# topics x terms scores by which terms() ranks, for a ranking `type`.
# Terms that never occur in the training corpus score -Inf wherever the
# score divides by their corpus share.
ranked_term_scores <- function(x, type, lambda, weight) {
  phi <- x$topic_word
  switch(type,
    probability = phi,
    relevance = term_scores(x, lambda),
    exclusivity = term_exclusivity(phi),
    lift = term_lift(x),
    frex = term_frex(phi, frex_weight_arg(weight))
  )
}

# The share of each term's probability, summed over the topics, that falls
# in each topic: phi_kw / sum_j phi_jw.
term_exclusivity <- function(phi) {
  sweep(phi, 2L, colSums(phi), "/")
}

# phi_kw / p_w, p_w the term's share of the training corpus's words.
term_lift <- function(x) {
  share <- x$term_frequency / sum(x$term_frequency)
  lift <- sweep(x$topic_word, 2L, share, "/")
  lift[, share == 0] <- -Inf
  lift
}

# FREX (Bischof and Airoldi, 2012; Roberts, Stewart and Airoldi, 2016): the
# weighted harmonic mean of a term's ECDF rank within the topic by
# exclusivity (weight w) and by probability (weight 1 - w). The ECDF of a
# value is the share of the topic's terms whose value is at most it.
term_frex <- function(phi, weight) {
  exclusivity <- term_exclusivity(phi)
  terms <- ncol(phi)
  ecdf_rows <- function(scores) {
    t(apply(scores, 1L, rank, ties.method = "max")) / terms
  }
  1 / (weight / ecdf_rows(exclusivity) + (1 - weight) / ecdf_rows(phi))
}

frex_weight_arg <- function(weight) {
  if (!is_number(weight) || weight < 0 || weight > 1) {
    input_error("`weight` must be a single number between 0 and 1 (the weight of exclusivity against frequency), not %s.",
                shown_value(weight))
  }
  weight
}

# The ranking terms() uses: `type` as given, or, when it is not given, by
# relevance with the `lambda` given (which at 1 is the probability: what
# terms() did before it had `type`) and by probability without one. lambda
# belongs to "relevance" and weight to "frex" only.
term_ranking <- function(type, lambda, weight, type_given, lambda_given,
                         weight_given) {
  types <- c("probability", "relevance", "frex", "lift", "exclusivity")
  if (!type_given) {
    type <- if (lambda_given) "relevance" else "probability"
  }
  type <- choice_arg(type, types, "type")
  if (lambda_given && type != "relevance") {
    input_error("`lambda` weighs the ranking by relevance: leave it out for `type = \"%s\"`.",
                type)
  }
  if (weight_given && type != "frex") {
    input_error("`weight` weighs the FREX ranking: leave it out for `type = \"%s\"`.",
                type)
  }
  if (type == "relevance" && !lambda_given) lambda <- 0.6
  list(type = type, lambda = lambda)
}

#' Short labels of a fit's topics
#'
#' One label per topic, the topic's top terms by FREX ([terms.lda_online()]
#' with `type = "frex"`: terms both frequent in the topic and exclusive to
#' it) joined by `sep`, as stm's `labelTopics()` reads them. A topic that
#' carries a name of its own (a row name of `topic_word` other than the
#' `topic<j>` that [lda_online()] gives topic j, such as a seeded topic's
#' label) is labelled by that name.
#'
#' @param object A fit from [lda_online()].
#' @param n Number of terms in each label.
#' @param weight The FREX weight of exclusivity, between 0 and 1.
#' @param sep The text between the terms of a label.
#' @param ... Not used: any argument here is an error.
#' @return A character vector with one label per topic, named by the topics.
#' @seealso [terms.lda_online()] for the rankings.
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:300, ], k = 4)
#' labels(fit)
#' @export
labels.lda_online <- function(object, n = 3, weight = 0.5, sep = ", ", ...) {
  check_fit(object, "object")
  check_unused_args(..., method = "labels() of a fit",
                    formals = c("n", "weight", "sep"))
  if (!is.character(sep) || length(sep) != 1L || is.na(sep)) {
    input_error("`sep` must be a single string, not %s.", shown_value(sep))
  }
  topics <- rownames(object$topic_word)
  named <- topics != paste0("topic", seq_along(topics))
  if (all(named)) {
    return(stats::setNames(topics, topics))
  }
  top <- terms(object, n, type = "frex", weight = weight)
  stats::setNames(ifelse(named, topics, apply(top, 2L, paste, collapse = sep)),
                  topics)
}
