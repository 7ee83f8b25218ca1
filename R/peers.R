# Methods for the generics of other topic-model packages, registered when
# those packages load, so that attaching one of them after this package
# does not take perplexity(), terms() or posterior() away from a fit:
#
# * topicmodels makes perplexity() an S4 generic of its own (object,
#   newdata) and turns terms() into an S4 generic whose default is the S3
#   dispatch (so terms.lda_online still answers); modeltools, which it
#   loads, has the S4 generic posterior() (object, newdata). Each gets S4
#   methods for "lda_online" here.
# * seededlda has S3 generics terms(), topics() and perplexity() of its
#   own; the methods are registered in its namespace.
#
# Nothing here makes those packages needed: the registration runs only when
# they load (now, if they already are loaded).
#
# The other load order: this package's perplexity() generic, attached after
# one of them, masks theirs, so its default method hands their objects on
# to their function (peer_function()).

.onLoad <- function(libname, pkgname) {
  on_package_load("topicmodels", register_topicmodels_methods)
  on_package_load("modeltools", register_modeltools_methods)
  on_package_load("seededlda", register_seededlda_methods)
}

on_package_load <- function(package, register) {
  if (isNamespaceLoaded(package)) register()
  setHook(packageEvent(package, "onLoad"), function(...) register())
}

# Where the S4 method definitions are kept: not this package's namespace,
# which is sealed by the time a peer loads, but the generic's own tables
# are updated as well, and they are what dispatch reads.
peer_methods <- new.env()

s4_peer_generic <- function(name, package) {
  if (!methods::isClass("lda_online", where = peer_methods)) {
    methods::setOldClass("lda_online", where = peer_methods)
  }
  methods::getGeneric(name, where = asNamespace(package))
}

register_topicmodels_methods <- function() {
  topics <- s4_peer_generic("topics", "topicmodels")
  methods::setMethod(
    topics, "lda_online",
    function(x, ...) most_likely_topics(x, ...),
    where = peer_methods
  )
  generic <- s4_peer_generic("perplexity", "topicmodels")
  # topicmodels has methods for any object with a base matrix or a tm
  # DocumentTermMatrix as newdata; methods for those signatures here keep
  # the dispatch from being ambiguous for a fit.
  for (newdata in c("ANY", "matrix", "DocumentTermMatrix", "missing")) {
    methods::setMethod(
      generic, methods::signature("lda_online", newdata),
      function(object, newdata, ...) perplexity.lda_online(object, newdata, ...),
      where = peer_methods
    )
  }
}

register_modeltools_methods <- function() {
  generic <- s4_peer_generic("posterior", "modeltools")
  for (newdata in c("ANY", "missing")) {
    methods::setMethod(
      generic, methods::signature("lda_online", newdata),
      function(object, newdata, ...) posterior_lda_online(object, newdata, ...),
      where = peer_methods
    )
  }
}

register_seededlda_methods <- function() {
  envir <- asNamespace("seededlda")
  registerS3method("terms", "lda_online", terms.lda_online, envir = envir)
  registerS3method("perplexity", "lda_online", perplexity.lda_online,
                   envir = envir)
  registerS3method("topics", "lda_online", topics_lda_online, envir = envir)
}

#' Methods for the generics of topicmodels and seededlda
#'
#' When \pkg{topicmodels} or \pkg{seededlda} is loaded, this package adds
#' methods for an [lda_online()] fit to their generics, so that attaching
#' either after this package changes nothing for `perplexity(fit, newdata)`
#' and `terms(fit)`, and their own functions work on a fit:
#'
#' * topicmodels' `perplexity(fit, newdata)`: [perplexity.lda_online()].
#' * topicmodels' `terms(fit, n)`: [terms.lda_online()] (its second argument
#'   is the number of terms, as topicmodels' `k`).
#' * topicmodels' (modeltools') `posterior(fit, newdata)`: as topicmodels
#'   gives it, a list of `terms`, the topics x terms probabilities
#'   (`topic_word`), and `topics`, the documents x topics proportions of
#'   `newdata` as [predict.lda_online()] infers them (the fit's own
#'   documents' `doc_topic` when `newdata` is missing). `...` is passed to
#'   [predict.lda_online()].
#' * topicmodels' `topics(fit, k, threshold)`: as topicmodels gives it for
#'   its own fits, the numbers of the `k` most likely topics of each of the
#'   fit's documents (by default 1: a vector named by document; for `k > 1`
#'   a `k` x documents matrix); with `threshold`, only the topics whose share
#'   is above it (a list where documents keep different numbers).
#' * `logLik(fit)` ([logLik.lda_online()]) is a method of R's own generic,
#'   which topicmodels' `logLik()` calls for objects that are not its own.
#' * seededlda's `terms(fit, n)`, `perplexity(fit, newdata)` and
#'   `topics(fit, min_prob = 0, select = NULL)`: the most likely topic of
#'   each of the fit's documents, as a factor whose levels are the topic
#'   labels; with `select`, only the named topics are considered; documents
#'   whose largest proportion (among those topics) is below `min_prob` get
#'   `NA`.
#'
#' The other way round, with this package attached after topicmodels,
#' seededlda or text2vec, its `perplexity()` masks theirs but hands any
#' object that is not a fit to their function (their models keep their own
#' perplexity), so that either load order works. Nothing else here masks a
#' generic of those packages: `topics()` and `posterior()` are theirs alone,
#' and `terms()` and `logLik()` are R's.
#'
#' text2vec's `perplexity()` and `coherence()` are plain functions, not
#' generics: with text2vec attached after this package, call
#' `borvik.tane::perplexity()` and `borvik.tane::coherence()`.
#'
#' @name peer-generics
#' @aliases posterior.lda_online topics.lda_online
#' @examples
#' set.seed(1)
#' fit <- lda_online(brown_dtm[1:300, ], k = 4)
#' if (requireNamespace("topicmodels", quietly = TRUE)) {
#'   suppressPackageStartupMessages(library(topicmodels))
#'   perplexity(fit, brown_dtm[301:350, ])
#'   round(posterior(fit, brown_dtm[301:303, ])$topics, 2)
#'   topics(fit, 2)[, 1:5]
#' }
NULL

posterior_lda_online <- function(object, newdata, ...) {
  check_fit(object, "object")
  topics <- if (missing(newdata)) {
    kept_doc_topic(object, "posterior() without `newdata`")
  } else {
    stats::predict(object, newdata, ...)
  }
  list(terms = object$topic_word, topics = topics)
}

topics_lda_online <- function(x, min_prob = 0, select = NULL, ...) {
  check_fit(x, "x")
  proportion_arg(min_prob, "min_prob")
  proportions <- kept_doc_topic(x, "topics()")
  labels <- colnames(proportions)
  if (!is.null(select)) {
    unknown <- setdiff(select, labels)
    if (!is.character(select) || length(unknown) > 0L) {
      input_error("`select` must name topics of the fit (%s), not %s.",
                  quoted_list(labels), quoted_list(unknown))
    }
    proportions <- proportions[, select, drop = FALSE]
  }
  best <- max.col(proportions, ties.method = "first")
  largest <- proportions[cbind(seq_along(best), best)]
  best[largest < min_prob] <- NA_integer_
  stats::setNames(factor(colnames(proportions)[best], levels = labels),
                  rownames(proportions))
}

# topicmodels' topics(): the k most likely topics of each of the fit's
# documents, as topic numbers, in topicmodels' shapes: for k = 1 a vector
# named by document, otherwise a k x documents matrix; with `threshold`,
# only topics whose share is above it (a list, or a vector when every
# document keeps exactly one). k defaults to 1, or to all topics with a
# threshold, as in topicmodels.
most_likely_topics <- function(x, k, threshold, ...) {
  check_fit(x, "x")
  proportions <- kept_doc_topic(x, "topics()")
  topics <- ncol(proportions)
  if (missing(threshold)) {
    threshold <- NULL
  } else {
    proportion_arg(threshold, "threshold")
  }
  k <- if (missing(k)) {
    if (is.null(threshold)) 1L else topics
  } else {
    min(whole_number_arg(k, "k"), topics)
  }
  most <- lapply(seq_len(nrow(proportions)), function(d) {
    ranked <- order(proportions[d, ], decreasing = TRUE)[seq_len(k)]
    if (!is.null(threshold)) ranked <- sort(ranked[proportions[d, ranked] > threshold])
    ranked
  })
  most <- simplify2array(most)
  if (is.matrix(most)) {
    colnames(most) <- rownames(proportions)
  } else {
    names(most) <- rownames(proportions)
  }
  most
}

# Which other package's function a call of this package's generic
# `generic` on `object` (not a fit) was meant for: a package that has the
# same name as a generic of its own and a method for the object, or, for a
# plain function (text2vec's perplexity()), the function itself. Those
# packages' own objects thus keep their functions when this package is
# attached after them. NULL when no loaded package has one.
peer_function <- function(generic, object) {
  for (package in c("topicmodels", "seededlda", "text2vec")) {
    if (!isNamespaceLoaded(package)) next
    space <- asNamespace(package)
    if (!exists(generic, envir = space, inherits = FALSE)) next
    peer <- get(generic, envir = space, inherits = FALSE)
    if (methods::is(peer, "standardGeneric")) {
      # Only methods written for the object's class count: topicmodels'
      # perplexity() also has methods for any object with a matrix as
      # newdata, which would take text2vec's calls.
      defined <- methods::findMethods(peer)@signatures
      classes <- setdiff(vapply(defined, `[`, character(1), 1L), "ANY")
      if (any(classes %in% methods::is(object))) return(peer)
    } else if (is_s3_generic(peer)) {
      for (class in c(class(object), "default")) {
        if (!is.null(utils::getS3method(generic, class, optional = TRUE,
                                        envir = space))) {
          return(peer)
        }
      }
    } else {
      return(peer)
    }
  }
  NULL
}

is_s3_generic <- function(f) {
  is.function(f) && any(grepl("UseMethod", deparse(body(f)), fixed = TRUE))
}

# Calls another package's `generic` with the arguments of this call, or
# refuses the object when no loaded package has a method for it.
call_peer <- function(generic, object, ...) {
  peer <- peer_function(generic, object)
  if (is.null(peer)) {
    input_error("%s() takes a fit from lda_online() (or a model of a loaded package with a %s() of its own), not an object of class %s.",
                generic, generic, quoted_list(class(object)))
  }
  peer(object, ...)
}
