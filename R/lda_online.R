#' Fit an LDA topic model by online variational Bayes
#'
#' Fits Latent Dirichlet Allocation with `k` topics by online (stochastic)
#' variational Bayes (Hoffman, Blei and Bach, 2010). Each pass visits the
#' documents in a random order, in minibatches of `batch_size`. For each
#' document of a minibatch a fixed-point iteration fits its topic vector; the
#' topic-word parameters are then moved towards the minibatch's estimate with
#' the step size \eqn{\rho_t = (t + \tau_0)^{-\kappa}}{rho_t = (t + tau0)^(-kappa)},
#' `t` counting the minibatch updates made so far.
#'
#' @section Input:
#' `x` holds documents in rows and terms in columns, as one of
#' * a sparse or dense matrix of the \pkg{Matrix} package (a `dgCMatrix`, and
#'   so a quanteda `dfm`; `dgTMatrix`, `dgeMatrix` and the others are
#'   converted);
#' * a base numeric (double or integer) or logical matrix;
#' * a `slam::simple_triplet_matrix`, and so a tm `DocumentTermMatrix` (a tm
#'   `TermDocumentMatrix` is turned round, so that its documents become rows);
#' * a data.frame with one row per (document, term) pair: a long table
#'   (see below).
#'
#' A base logical matrix is read as counts of 0 and 1, as the logical and
#' pattern matrices of \pkg{Matrix} are. A wide data.frame, documents in
#' rows and one numeric column per term (as `read.csv()` of a document-term
#' table or `as.data.frame()` of a matrix gives), is refused: the same shape
#' is also a long table of numeric ids with extra columns, and a vocabulary's
#' words include the role names below. Pass it as `as.matrix(x)`, with the
#' document names as row names.
#'
#' The columns of a long table are found by their names, in any case, each
#' role on its own:
#' * documents: `doc`, `document`, `doc_id`, `docid` or `id`;
#' * terms: `term`, `word`, `token`, `feature` or `type`;
#' * counts: `count`, `n`, `freq`, `frequency` or `value`.
#'
#' These are the names of tidytext, tm's `tidy()`, quanteda's `convert()`
#' and text2vec; further columns are ignored. Position is used only where it
#' cannot be misread: a table of exactly three columns is read as document,
#' term and count when no column is named for a role other than its
#' position's, and a single unnamed column of three takes the role left
#' open. Anything else (two columns named for one role, a role that no name
#' identifies, or a data.frame of more than three columns, all numeric) is
#' an error that lists the columns and how to say what is meant.
#'
#' Documents and terms may be given by any ids: character, factor, integer,
#' double, `bit64::integer64` (read through its digits), Date or POSIXct.
#' Distinct ids are distinct documents or terms, and each is named by its
#' ordinary printed form: `as.character()`, except that a double gets the
#' fewest significant digits (15, 16 or 17) that read back as exactly that
#' number, so that 1234567890123456 and 1234567890123457 stay apart. Ids of
#' another type that print alike are refused. Their order is a factor's
#' levels (unused levels included, which is how documents or terms without
#' counts are given) or else the order of first appearance.
#'
#' Counts must be whole numbers, at least 0, not missing, and at most
#' `.Machine$integer.max`. Repeated (document, term) entries are added up.
#' Every document and every term of `x` is kept in the result, in `x`'s
#' order, including documents and terms without any count. Names are taken
#' from `x` (they must be unique and not empty); without names, documents
#' are called `doc1`, `doc2`, ... and terms `term1`, `term2`, ...
#'
#' @section Memory:
#' Before anything is drawn, `lda_online()` estimates the memory the fit
#' needs at its peak (above all three topics x terms matrices of doubles:
#' two in the fitting routine and the copy handed back to R, or the three
#' the result is made of; besides them the documents x topics matrices, the
#' routine's copies of the corpus, and for each of the `threads` a
#' workspace of the longest document's terms x topics and the address space
#' of its stack) and refuses, naming `k`, a fit that needs more than this R
#' process can still take: the least
#' of the memory the system reports available, a control group's memory
#' limit, the address-space limit (`ulimit -v`) and R's own vector heap limit
#' ([mem.maxVSize()]), where they can be read (on Linux). Swap space is not
#' counted. `options(borvik.tane.check_memory = FALSE)` skips the check, for
#' example where the estimate is known to be too cautious; a fit that then
#' runs out of memory ends in an R error.
#'
#' The priors are checked against the limits of double precision as well:
#' `alpha` and `eta` below the smallest normal double
#' (`.Machine$double.xmin`), and an `alpha` or `eta` so large that `k *
#' alpha` or the number of terms times `eta` is no longer a finite double,
#' are refused, since the digamma function of the fit would overflow.
#'
#' @section Defaults:
#' The defaults are those of scikit-learn's online
#' `LatentDirichletAllocation` (version 1.x): `passes = 10` (its `max_iter`),
#' `batch_size = 128`, `max_iter = 100` (its `max_doc_update_iter`),
#' `tau0 = 10` (its `learning_offset`), `kappa = 0.7` (its
#' `learning_decay`) and both priors `1 / k` (its `topic_word_prior` and
#' `doc_topic_prior`). A document's fixed-point iteration stops once the mean
#' absolute change of its topic vector is at most 0.001 (its
#' `mean_change_tol`). Hoffman et al. show convergence for \eqn{\kappa}{kappa}
#' in (0.5, 1]; smaller values are accepted.
#'
#' @section Reproducibility:
#' Every random number of a fit (the initial topics, the start of each
#' document's iteration, the document order of each pass) comes from R's
#' random number generator. Calling [set.seed()] before `lda_online()`
#' therefore reproduces a fit exactly, and the generator's state afterwards
#' reflects the numbers the fit drew.
#'
#' @section Threads:
#' The documents of a minibatch are fitted side by side on `threads`
#' threads, and the topic-word parameters are updated in parallel too. The
#' result does not depend on the number of threads: the same seed gives the
#' same fit, bit for bit, and leaves the same `.Random.seed`, at any thread
#' count. Random numbers are drawn on R's own thread only, in the same order
#' as in a fit on one thread: each minibatch's start values are all drawn
#' before its documents are fitted. When a fit fails (an error or an
#' interrupt), the generator may therefore have advanced a little further
#' than one thread would have taken it.
#'
#' By default `threads` is `getOption("borvik.tane.threads")` if that is
#' set; otherwise the number of cores this R process may run on (its CPU
#' affinity, which may be fewer than the machine has), at most the
#' environment variable `OMP_THREAD_LIMIT`, and at most 2 when
#' `_R_CHECK_LIMIT_CORES_` is set (as `R CMD check --as-cran` does). The
#' same default serves [predict.lda_online()] and [perplexity()]. Without
#' OpenMP support in the compiler the package runs on one thread whatever
#' `threads` says.
#'
#' @param x The document-term counts: documents in rows, terms in columns
#'   (see Input).
#' @param k Number of topics, a whole number of at least 1. No default.
#' @param passes Number of passes over the corpus (at least 1).
#' @param batch_size Number of documents per minibatch (at least 1).
#' @param max_iter Largest number of fixed-point iterations per document and
#'   minibatch (at least 1).
#' @param tau0 Step-size offset \eqn{\tau_0 \ge 0}{tau0 >= 0}; larger values
#'   damp the first updates.
#' @param kappa Step-size exponent \eqn{\kappa \ge 0}{kappa >= 0}: how fast
#'   the weight of new minibatches decays.
#' @param eta Dirichlet prior on each topic's term distribution (> 0).
#' @param alpha Dirichlet prior on each document's topic proportions (> 0).
#' @param threads Number of threads, a whole number of at least 1, or `NULL`
#'   for the default (see Threads).
#' @param vocabulary For a stream: the terms of the model, in order, or
#'   `NULL` to grow the vocabulary from the chunks as [lda_update()]'s
#'   `new_terms = "add"` does. Terms outside a given vocabulary are dropped.
#' @param keep_doc_topic,total_docs,verbose,checkpoint,checkpoint_every As
#'   for [lda_update()]: whether to keep the documents' topic vectors (by
#'   default not for a stream), the number of documents a minibatch is
#'   scaled to (by default those seen), a progress bar, and checkpoints.
#'
#' @section Streams:
#' `x` may also be a stream of chunks, each fitted in turn so that only the
#' model and one chunk are held in memory: a list of chunks, a character
#' vector of `.rds` paths or a `function(i)` returning chunk `i`, `NULL`
#' past the last. See [lda_update()] for how a stream is visited and
#' shuffled, the checkpoints and the progress bar. A stream of one chunk
#' gives the same fit as the chunk itself.
#'
#' @return An object of class `"lda_online"`, a list with
#' \describe{
#'   \item{`lambda`}{topics x terms matrix of the topic-word variational
#'     parameters; dimnames are the topic labels (`topic1`, ...) and the term
#'     names.}
#'   \item{`gamma`}{documents x topics matrix of the document-topic
#'     variational parameters, with the document names.}
#'   \item{`topic_word`}{`lambda` with rows scaled to sum to 1: each topic's
#'     distribution over terms.}
#'   \item{`doc_topic`}{`gamma` with rows scaled to sum to 1: each document's
#'     topic proportions.}
#'   \item{`settings`}{list of `k`, `passes`, `batch_size`, `max_iter`,
#'     `tau0`, `kappa`, `eta` and `alpha` as used.}
#'   \item{`doc_length`}{number of words of each document.}
#'   \item{`term_frequency`}{number of occurrences of each term in `x`.}
#'   \item{`updates`}{the number of minibatch updates made.}
#'   \item{`history`}{one row per call that made the fit (see
#'     [lda_update()]).}
#'   \item{`call`}{the matched call.}
#' }
#'
#' @references Hoffman, M. D., Blei, D. M. and Bach, F. (2010). Online
#'   learning for Latent Dirichlet Allocation. *Advances in Neural Information
#'   Processing Systems* 23, 856--864.
#' @seealso [terms.lda_online()], [predict.lda_online()], [perplexity()],
#'   [plot.lda_online()].
#' @examples
#' docs <- brown_dtm[1:100, ]
#' set.seed(1)
#' fit <- lda_online(docs, k = 5, passes = 1, threads = 1)
#' fit
#'
#' # The same seed gives the same fit, on any number of threads.
#' set.seed(1)
#' again <- lda_online(docs, k = 5, passes = 1, threads = 2)
#' identical(fit$lambda, again$lambda)
#'
#' # A long table of (document, term, count) works as well.
#' counts <- data.frame(doc = c("a", "a", "b", "c", "c"),
#'                      term = c("apple", "pear", "pear", "fig", "apple"),
#'                      count = c(2, 1, 3, 1, 4))
#' lda_online(counts, k = 2)$topic_word
#' @export
lda_online <- function(x, k, passes = 10, batch_size = 128, max_iter = 100,
                       tau0 = 10, kappa = 0.7, eta = 1 / k, alpha = 1 / k,
                       threads = NULL, vocabulary = NULL,
                       keep_doc_topic = NULL, total_docs = NULL,
                       verbose = NULL, checkpoint = NULL,
                       checkpoint_every = 100) {
  call <- match.call()
  if (missing(k)) {
    input_error("`k`, the number of topics, has no default: give it.")
  }
  settings <- list(
    k = whole_number_arg(k, "k"),
    passes = whole_number_arg(passes, "passes"),
    batch_size = whole_number_arg(batch_size, "batch_size"),
    max_iter = whole_number_arg(max_iter, "max_iter"),
    tau0 = non_negative_arg(tau0, "tau0"),
    kappa = non_negative_arg(kappa, "kappa"),
    eta = positive_arg(eta, "eta"),
    alpha = positive_arg(alpha, "alpha")
  )
  check_step_size(settings$tau0, settings$kappa)
  threads <- threads_arg(threads)
  verbose <- verbose_arg(verbose)
  checkpoint <- checkpoint_arg(checkpoint)
  if (is_stream(x) || verbose || !is.null(checkpoint) ||
      !is.null(vocabulary) || !is.null(keep_doc_topic) || !is.null(total_docs)) {
    return(learn_from_start(x, settings, threads, verbose, checkpoint,
                            checkpoint_every, vocabulary, keep_doc_topic,
                            total_docs, call))
  }
  counts <- check_corpus_not_empty(count_matrix(x, "x"), "x")
  check_priors(settings, counts)

  triplets <- routine_triplets(counts)
  check_fit_memory(triplets, counts, settings, threads)
  fitted <- lda_online_threaded(
    triplets$doc_ids, triplets$term_ids, triplets$counts,
    settings$k, settings$passes, settings$batch_size, settings$max_iter,
    settings$tau0, settings$kappa, settings$eta, settings$alpha, threads
  )
  new_lda_online(fitted$Lambda, fitted$Gamma, counts, settings, call)
}

# lda_online() on a stream, or with a checkpoint or a progress bar: the
# continuing fit from a model without terms, which draws every column of
# lambda at its first chunk, as the fit above does.
learn_from_start <- function(x, settings, threads, verbose, checkpoint,
                             checkpoint_every, vocabulary, keep_doc_topic,
                             total_docs, call) {
  source <- chunk_source(x, "x")
  if (!is.null(vocabulary)) {
    vocabulary <- usable_names(vocabulary, length(vocabulary), "term",
                               "vocabulary", "term", FALSE)
    if (length(vocabulary) == 0L) {
      input_error("`vocabulary` must hold at least one term, or be NULL.")
    }
  }
  opts <- learn_options(settings$passes, settings$batch_size, total_docs,
                        if (is.null(vocabulary)) "add" else "drop",
                        keep_doc_topic, source, pending = vocabulary)
  learn(empty_fit(settings), source, opts, threads, verbose, checkpoint,
        whole_number_arg(checkpoint_every, "checkpoint_every"), call,
        "lda_online")
}

new_lda_online <- function(lambda, gamma, counts, settings, call) {
  topics <- paste0("topic", seq_len(settings$k))
  updates <- settings$passes *
    as.integer(ceiling(nrow(counts) / settings$batch_size))
  dimnames(lambda) <- list(topics, colnames(counts))
  dimnames(gamma) <- list(rownames(counts), topics)
  structure(
    list(
      lambda = lambda,
      gamma = gamma,
      topic_word = lambda / rowSums(lambda),
      doc_topic = gamma / rowSums(gamma),
      settings = settings,
      doc_length = Matrix::rowSums(counts),
      term_frequency = Matrix::colSums(counts),
      updates = updates,
      history = data.frame(
        call = "lda_online", documents = as.double(nrow(counts)),
        words = sum(counts@x),
        passes = settings$passes,
        updates = updates, total_docs = as.double(nrow(counts)),
        terms = ncol(counts),
        stringsAsFactors = FALSE
      ),
      call = call
    ),
    class = "lda_online"
  )
}

# Checks of the settings; each error names the argument.

whole_number_arg <- function(value, name, min = 1) {
  if (!is_number(value) || value != round(value) || value < min ||
      value > .Machine$integer.max) {
    input_error("`%s` must be a single whole number of at least %d, not %s.",
                name, as.integer(min), shown_value(value))
  }
  as.integer(value)
}

positive_arg <- function(value, name) {
  if (!is_number(value) || value <= 0) {
    input_error("`%s` must be a single finite number above 0, not %s.",
                name, shown_value(value))
  }
  as.double(value)
}

non_negative_arg <- function(value, name) {
  if (!is_number(value) || value < 0) {
    input_error("`%s` must be a single finite number of at least 0, not %s.",
                name, shown_value(value))
  }
  as.double(value)
}

# With tau0 >= 0 and kappa >= 0 every step (t + tau0)^-kappa, t >= 1, lies in
# (0, 1] unless it underflows; the first step is the largest, so if it is
# zero the fit would never move away from its random start.
check_step_size <- function(tau0, kappa) {
  if ((1 + tau0)^(-kappa) == 0) {
    input_error(
      "`kappa` = %s with `tau0` = %s makes the step size (1 + tau0)^-kappa zero: the fit would not learn.",
      format(kappa), format(tau0)
    )
  }
}

# Priors whose digamma, or the row sums of the parameters they start, would
# overflow a double: refused here rather than failing inside the fit. Every
# topic parameter of a document is at least alpha and the k of them add up
# to k * alpha plus the document's words; every topic-word parameter is at
# least about eta and a topic's add up to about n_terms * eta plus, at most,
# the corpus's words scaled to one minibatch's share.
check_priors <- function(settings, counts) {
  for (name in c("alpha", "eta")) {
    if (settings[[name]] < .Machine$double.xmin) {
      input_error(
        "`%s` = %s is below the smallest normal double (%s), where the digamma function of the fit overflows: give `%s` at least that (priors are usually between 0.001 and 1).",
        name, format(settings[[name]]), format(.Machine$double.xmin), name
      )
    }
  }
  doc_length <- Matrix::rowSums(counts)
  if (!is.finite(settings$k * settings$alpha + max(doc_length))) {
    input_error(
      "`alpha` = %s is too large for `k` = %d topics: a document's topic parameters would add up to more than the largest double (k * alpha = %s). Use a smaller `alpha`.",
      format(settings$alpha), settings$k, format(settings$k * settings$alpha)
    )
  }
  if (!is.finite(ncol(counts) * settings$eta + nrow(counts) * max(doc_length))) {
    input_error(
      "`eta` = %s is too large for the %s terms of `x`: a topic's term parameters would add up to more than the largest double (n_terms * eta = %s). Use a smaller `eta`.",
      format(settings$eta), format_count(ncol(counts)),
      format(ncol(counts) * settings$eta)
    )
  }
}

is_number <- function(value) {
  is.numeric(value) && length(value) == 1L && is.finite(value)
}

shown_value <- function(value) {
  if (is.null(value)) return("NULL")
  if (!is.atomic(value)) return(sprintf("an object of class '%s'", class(value)[1L]))
  if (length(value) != 1L) return(sprintf("a vector of length %d", length(value)))
  if (is.character(value)) return(sprintf("\"%s\"", value))
  format(value)
}
