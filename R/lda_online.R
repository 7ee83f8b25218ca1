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
#' By default (`method = "auto"`) a corpus held in memory and fitted in one
#' batch (fewer than 25,473 documents, no minibatch or step-size settings)
#' is fitted instead by collapsed variational sweeps (`method = "cvb0"`),
#' whose topics were the most coherent on the panel of the package's
#' bench/defaults; streams, the online schedule and the settings only the
#' variational fit has (checkpoints, `evaluate_every`,
#' `max_iter`) get the variational fit. See Collapsed variational fit for
#' the rules, and `method = "vb"` for the variational fit always.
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
#' Texts are not counts: a character vector none of whose strings ends in
#' `.rds` or names an existing file (it would otherwise be a stream of
#' `.rds` paths, see Streams), a quanteda `tokens` object and a list of
#' character vectors are refused, with how to make a document-term matrix
#' (`quanteda::dfm()`, `tidytext::cast_sparse()`).
#'
#' @section Memory:
#' Before anything is drawn, `lda_online()` estimates the memory the fit
#' needs at its peak (above all three topics x terms matrices of doubles:
#' two in the fitting engine's model and the copy handed back to R, or the
#' three the result is made of; besides them the documents x topics
#' matrices, the engine's copy of the corpus, and for each of the `threads`
#' a workspace of the longest document's terms x topics and the address
#' space of its stack) and refuses, naming `k`, a fit that needs more than
#' this R process can still take: the least
#' of the memory the system reports available, a control group's memory
#' limit, the address-space limit (`ulimit -v`) and R's own vector heap limit
#' ([mem.maxVSize()]), where they can be read (on Linux). Swap space is not
#' counted. `options(borvik.tane.check_memory = FALSE)` skips the check, for
#' example where the estimate is known to be too cautious; a fit that then
#' runs out of memory ends in an R error.
#'
#' A stream (and [lda_update()]) is checked once, at its first chunk, before
#' that chunk is fitted: on the vocabulary given, or else on the first
#' chunk's terms (the final vocabulary of a growing stream is not known
#' then). The model stays in the fitting engine from one chunk to the next:
#' R holds no copy of it between chunks. Later chunks are not checked
#' again. A later chunk that cannot
#' be allocated (one with many new terms, or many more documents than the
#' first) ends the call with an error of class `borvik_tane_memory_error`
#' that keeps the work: the fit as it stood after the last finished chunk,
#' a checkpoint that [lda_update()] resumes, is the error's `fit` and is
#' written to `checkpoint` if one is given.
#'
#' The priors are checked against the limits of double precision as well:
#' `alpha` and `eta` below the smallest normal double
#' (`.Machine$double.xmin`), and an `alpha` or `eta` so large that `k *
#' alpha` or the number of terms times `eta` is no longer a finite double,
#' are refused, since the digamma function of the fit would overflow.
#'
#' @section Priors:
#' `alpha = "auto"` learns an asymmetric document-topic prior by empirical
#' Bayes inside the fit: it starts from `1 / k` for every topic, and after
#' every minibatch update takes one Newton step on the Dirichlet's
#' likelihood of the minibatch documents' expected log topic proportions
#' (Minka's linear-time step), scaled by the update's step size as the
#' topics' own update is (Hoffman, Blei and Bach 2010). Under the batch
#' schedule that is a full Newton step on the whole corpus per pass. A
#' step that would leave a value at or below 0 is halved until it does not,
#' or not taken. `eta = "auto"` learns one symmetric topic-word value the
#' same way from the topics. Learned values are kept in the fit's
#' `settings` (`alpha` holds `k` values, also given named by topic as
#' `fit$alpha`; `learn_alpha` and `learn_eta` say what is learned), used
#' by [predict()][predict.lda_online], [perplexity()], [logLik()] and
#' [augment()][tidy.lda_online], and [lda_update()] goes on learning them.
#' The results stay identical at any thread count.
#'
#' A prior given per topic or per element keeps the same fit as the
#' number when all its values are that number. A vector or matrix `eta` is
#' kept as `settings$eta_prior`, a `k` x terms matrix named by the terms,
#' and `settings$eta` then holds its mean, the value a term new to the fit
#' gets in [lda_update()].
#'
#' Seed words (`seed_words`) raise `eta` by `seed_weight` for each word in
#' its topic, and the fit starts from lambda's random draws plus the same
#' weight at the seed words, so that its first step already sees them. The
#' seeded topics come first, in the order of the list, and are named by
#' its labels (the other topics keep their names `topic<j>`): the names of
#' the fit's topics in [terms()][terms.lda_online], [labels()][labels.lda_online]
#' and the rows of `lambda`. Seed words that are not terms of `x` are
#' named in a warning of class `borvik_tane_unknown_seed_words` (its
#' `words` holds them) and have no effect; more seeded topics than `k` is
#' an error, and so is `eta = "auto"` with seed words. A stream takes a
#' single or learned `eta` and no seed words, since its terms are known
#' only once it is read.
#'
#' @section Schedules and defaults:
#' `schedule` chooses how the documents are cut into minibatches and how
#' fast the step size decays, and with it the defaults of `passes`,
#' `batch_size`, `tau0` and `kappa`:
#'
#' | `schedule` | `passes` | `batch_size` | `tau0` | `kappa` | updates |
#' |---|---|---|---|---|---|
#' | `"online"` | 10 | 128 | 10 | 0.7 | `passes * ceiling(documents / batch_size)` |
#' | `"batch"` | 50 | all documents | 0 | 0 | one per pass |
#'
#' `"online"` gives the defaults of scikit-learn's online
#' `LatentDirichletAllocation` (version 1.x, `learning_method = "online"`):
#' `passes` is its `max_iter`, `batch_size` its `batch_size`, `tau0` its
#' `learning_offset` and `kappa` its `learning_decay`. `"batch"` makes every
#' pass one full variational update of all documents (with `kappa = 0` the
#' step size is 1), the batch variational Bayes of Blei, Ng and Jordan (2003)
#' that scikit-learn runs by default (`learning_method = "batch"`, whose
#' `max_iter = 10` is `passes = 10` here). Any setting given explicitly
#' overrides the schedule's.
#'
#' `"auto"` (the default) chooses: `"online"` when `batch_size`, `tau0` or
#' `kappa` is given, and otherwise by the corpus alone: `"batch"` for fewer
#' than 25,473 documents (where the online schedule's 10 passes would make
#' fewer than 2,000 minibatch updates), else `"online"`. `passes` does not
#' enter the choice, so that more passes never switch a fit to the other
#' schedule. A stream (see Streams) gets `"online"`: its number of documents
#' is known only once it has been read. `"batch"`, and any `kappa = 0`, is
#' refused for a stream of more than one chunk: with a step size of 1 each
#' chunk would replace the topics that the chunks before it taught (bind
#' the chunks into one matrix for a batch fit). The chosen schedule is kept
#' in the fit's `settings`. [lda_update()] of a batch fit goes on
#' with the online schedule's step size.
#'
#' Why: an online fit learns from its updates, and with few of them its
#' first, large steps, taken while the topics are still random, let a few
#' topics take most of the words: the others die (a dead topic gets under
#' 0.5% of the words) and stay dead. Over 10 seeds each (the package's
#' bench/defaults, at the priors of `1 / k` then the defaults), on the 4,019 passages of [brown_dtm] at `k = 12` the
#' online schedule (320 updates) left a dead topic in one fit and a mean
#' NPMI ([coherence()]) of 0.025, and on topicmodels' AssociatedPress (2,246
#' documents) at `k = 20` 4 to 8 dead topics in every fit and an NPMI of
#' 0.026; the batch schedule left no dead topic in any fit, with NPMIs of
#' 0.068 and 0.176 (scikit-learn's default batch fit: 0.046 and 0.161).
#' Use batch-like settings (the default here) for corpora of up to some
#' tens of thousands of documents; use the online schedule for larger
#' corpora, where each pass makes many updates and one or two passes may
#' be enough, and for streams. For scikit-learn's settings, give `eta =
#' 1 / k, alpha = 1 / k` and `schedule = "online"` (its online fit) or
#' `schedule = "batch", passes = 10` (its default).
#'
#' After the fit, a warning of class `borvik_tane_warning` says when topics
#' died, and, for a fit in minibatches, when it made fewer than 200
#' updates; each names the schedule used and says what to change for it (an
#' online fit's dead topics died in its first steps and do not come back
#' with more passes: a larger `tau0` or the batch schedule helps). `suppressWarnings(classes =
#' "borvik_tane_warning")` silences them for one call, and
#' `options(borvik.tane.schedule_warnings = FALSE)` for all (for example in
#' tests that fit tiny corpora with few updates on purpose).
#'
#' For the variational fit (`method = "vb"`, and what `method = "auto"`
#' picks when it does not pick the collapsed sweeps) the priors default to
#' `alpha = 1` and `eta = 0.02`, and the batch schedule to 50 passes: the
#' settings that gave the most coherent topics
#' over the five corpora of the package's bench/defaults (AssociatedPress,
#' movie_review, the inaugural addresses in paragraphs, Brown, Pang and
#' Lee's reviews) at `k` = 10 to 30, with no dead topic, under both
#' schedules. scikit-learn's priors, `1 / k` for both (its
#' `topic_word_prior` and `doc_topic_prior`), left 2 to 12 dead topics of
#' 20 under the online schedule on every one of those corpora.
#' (A collapsed fit has defaults of its own: see Collapsed variational
#' fit.) `max_iter = 100` is scikit-learn's `max_doc_update_iter`. A
#' document's fixed-point iteration stops once the mean absolute change of
#' its topic vector is at most 0.001 (its `mean_change_tol`). Hoffman et
#' al. show convergence of the online schedule for \eqn{\kappa}{kappa} in
#' (0.5, 1]; smaller values are accepted.
#'
#' @section Convergence:
#' `evaluate_every = n` scores the model after every `n`th pass by the
#' variational bound of the training documents per word (the bound of
#' [logLik()], divided by the number of words), each document's topic
#' vector fitted from a start of ones under the topics as they stand. The
#' scores are kept in the fit's `trace`; with a progress bar (`verbose`)
#' the last score is shown beside it, and `plot(fit, type = "trace")` draws
#' them against the pass. Scoring draws no random numbers: a fit with
#' `evaluate_every` is the fit without it, bit for bit (and leaves the same
#' `.Random.seed`), unless `tol` stops it early.
#'
#' `tol` stops the fit after a score whose relative change from the score
#' before, \eqn{|s_i - s_{i-1}| / |s_{i-1}|}{|s_i - s_(i-1)| / |s_(i-1)|},
#' is below `tol`. The fit then is the fit of the passes made: its
#' `settings$passes`, `history` and `updates` count those passes only, and
#' a fit of that many passes without `tol` is the same fit. A stream is not
#' scored (its documents are not held in memory).
#'
#' @section Collapsed variational fit:
#' `method = "cvb0"` fits the same model by the zero-order collapsed
#' variational updates of Asuncion, Welling, Smyth and Teh (2009), in
#' synchronous sweeps: every nonzero count of a (document, term) pair keeps
#' one distribution over the topics, shared by its tokens, and each sweep
#' sets all of them at once from the expected counts of the sweep before,
#' `g_k` proportional to `(N_wk - g_k + eta_kw) (N_dk - g_k + alpha_k) / (N_k -
#' g_k + sum_w eta_kw)` (`N` the expected counts of term `w` in topic `k`,
#' of topic `k` in document `d` and of topic `k` in all),
#' each token's own share left out, then counts them anew. `passes` is the
#' number of sweeps (400 when not given) and each sweep counts as one
#' update. The fit starts from lambda drawn as the variational fit draws
#' it (so `set.seed()` reproduces it): each entry's first distribution is
#' its term's column of lambda, each topic's value divided by that topic's
#' sum, normalised; no further random numbers are drawn. The result holds
#' `lambda` = the expected topic-term counts plus `eta` and `gamma` = the
#' expected document-topic counts plus `alpha`, so that [predict()][predict.lda_online],
#' [perplexity()], [coherence()], the tidiers and [plot()][plot.lda_online] read it as a
#' variational fit; `settings$method` is `"cvb0"`. The results are
#' identical at any thread count: every sum runs in a fixed order.
#'
#' Without priors given it learns `alpha` (`"auto"`, from 0.5) and takes
#' `eta = 0.1`, with which its topics were the most coherent on the panel
#' of bench/defaults (at `k` = 20, over 4 seeds, above the best of
#' topicmodels' Gibbs sampler, seededlda and WarpLDA on three of five
#' corpora, 0.005 and 0.013 below seededlda on the other two, with the
#' lowest held-out perplexity of the candidates tried).
#' `alpha` (a number or `k` of them), `eta` (a number, a vector over the
#' terms or a `k` x terms matrix) and `seed_words` are taken as for the
#' variational fit; streams, `schedule = "online"`, `batch_size`, `tau0`,
#' `kappa`, `total_docs`, checkpoints and `evaluate_every` are refused.
#' `alpha = "auto"` (one value per topic) and `eta = "auto"` (one value)
#' are learned by Minka's fixed-point updates on the sweeps' expected
#' counts (as Asuncion et al. 2009 learn them), starting from the fixed
#' defaults: one step after sweep 50 and every 5 sweeps after it, each
#' next sweep using the new values; the values at the end are kept in
#' `settings` as for the variational fit. [lda_update()] of such a fit goes on from
#' its topics by variational updates (its per-entry distributions, which
#' more sweeps would need, are not kept), with a message; the updated fit's
#' method is `"vb"`. `max_iter` is not used. The
#' distributions take `k` doubles per nonzero count, which the memory check
#' (see Memory) counts.
#'
#' `method = "auto"` (the default) picks `"cvb0"` when all that the call
#' asks for is what the sweeps do, and `"vb"` otherwise, without an error:
#' `"vb"` for a stream, a schedule that is or resolves to `"online"` (given,
#' or chosen by `schedule = "auto"` for 25,473 documents or more; see
#' Schedules and defaults), any of `batch_size`, `tau0`, `kappa` or
#' `total_docs`, a `checkpoint`, `evaluate_every` or `tol`, a `max_iter` given (only the variational fit uses it), or sweeps
#' that would need more memory than the smaller of 2 GB and a quarter of
#' what the memory check allows (all the memory counted in Memory, over its
#' margin). At 2 GB the 400 sweeps of a fit took about 6 minutes on 5
#' threads of the machine bench/defaults was measured on (3.6 ns per
#' nonzero count, topic and sweep; Brown at `k = 50` took 21 s against
#' the variational fit's 8 s); beyond that the memory and the time are for
#' the user to choose, with `method = "cvb0"`. `passes` does not enter the
#' choice. `alpha = NULL`, `eta = NULL` and `passes = NULL` then take the
#' chosen method's defaults, and `settings$method` records it (`"vb"` or
#' `"cvb0"`, as [print()][print.lda_online], [summary()][summary.lda_online]
#' and [glance()][tidy.lda_online] show). With `verbose = TRUE` a message
#' (of class `borvik_tane_method_chosen`) says which method was chosen and
#' why. `method = "cvb0"` given explicitly refuses what the sweeps cannot do
#' (above), naming it.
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
#' Any `threads` (or option) above the cores this process may run on, or
#' above `OMP_THREAD_LIMIT`, is reduced to that without a message: more
#' threads than cores would only cost memory. With `OMP_PROC_BIND` set, the
#' cores are those of the OpenMP runtime's places (the runtime pins R's own
#' thread to one core as it starts). Before each call the engine also checks
#' how many threads the system lets the process create (a limit on
#' processes, as `ulimit -u` or a container's `pids.max`, or on the address
#' space, `ulimit -v`) by creating them, and uses fewer when it must, so that
#' such a limit slows a fit down instead of ending R; at such a limit it leaves
#' room for two more processes, so that R can still run a command (and remove
#' its temporary directory as it exits). A limit tightened
#' while a call runs is not seen.
#'
#' @param x The document-term counts: documents in rows, terms in columns
#'   (see Input).
#' @param k Number of topics, a whole number of at least 1. No default.
#' @param schedule `"auto"`, `"online"` or `"batch"`: the defaults of the
#'   four settings below (see Schedules and defaults).
#' @param passes Number of passes over the corpus (at least 1), or of
#'   sweeps for a collapsed fit; `NULL` for the schedule's (400 sweeps for a
#'   collapsed fit).
#' @param batch_size Number of documents per minibatch (at least 1); `NULL`
#'   for the schedule's.
#' @param max_iter Largest number of fixed-point iterations per document and
#'   minibatch (at least 1).
#' @param tau0 Step-size offset \eqn{\tau_0 \ge 0}{tau0 >= 0}; larger values
#'   damp the first updates. `NULL` for the schedule's.
#' @param kappa Step-size exponent \eqn{\kappa \ge 0}{kappa >= 0}: how fast
#'   the weight of new minibatches decays. `NULL` for the schedule's.
#' @param eta Dirichlet prior on each topic's term distribution: a number
#'   above 0, one per term (a vector over the terms of `x`, in their order),
#'   a `k` x terms matrix (dense or from the Matrix package), or `"auto"` to
#'   learn one value (see Priors). `NULL` (the default) is the method's
#'   measured default: 0.02 for `method = "vb"`, 0.1 for `"cvb0"` (for
#'   `"auto"`, that of the method it picks).
#' @param alpha Dirichlet prior on each document's topic proportions: a
#'   number above 0, `k` of them (one per topic), or `"auto"` to learn one
#'   per topic (see Priors). `NULL` (the default) is the method's measured
#'   default: 1 for `method = "vb"`, 0.5 for `"cvb0"` (for `"auto"`, that of
#'   the method it picks).
#' @param seed_words `NULL`, or a list of character vectors named by topic
#'   labels, such as `list(economy = c("tax", "budget"))`: each word's prior
#'   in its topic is raised by `seed_weight` (see Priors).
#' @param seed_weight The number added to `eta` for each seed word in its
#'   topic, above 0. The default, 100, is the smallest of 1, 5, 20, 100 and
#'   500 that put every seed word among the top 10 terms of its topic on
#'   AssociatedPress at `k = 20` (the package's bench/defaults/README.md).
#' @param evaluate_every `NULL` (the default: no scores), or a whole number
#'   `n` of at least 1: score the model after every `n`th pass and keep the
#'   scores in `trace` (see Convergence). Not for a stream.
#' @param tol `NULL` (the default: make every pass), or a number above 0:
#'   stop once the relative change between two scores is below it. Needs
#'   `evaluate_every`.
#' @param method `"auto"` (the default): `"cvb0"` where the collapsed
#'   sweeps can do all that is asked, else `"vb"`; `"vb"`: the variational
#'   Bayes described here; or `"cvb0"`: collapsed variational Bayes (see
#'   Collapsed variational fit).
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
#' gives the same fit as the chunk itself. With `schedule = "auto"` a
#' stream is fitted with the online schedule; `"batch"` is refused for a
#' stream of more than one chunk (see Schedules and defaults). Documents of
#' a chunk without row names are named `chunk<i>.doc<j>`, for row `j` of
#' chunk `i`, so that their names are unique across the stream.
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
#'     `tau0`, `kappa`, `eta`, `alpha`, `schedule` and `method` (`"vb"` or
#'     `"cvb0"`) as used, and the prior fields described in Priors where
#'     they apply.}
#'   \item{`alpha`}{each topic's alpha at the end of the fit, named by the
#'     topics.}
#'   \item{`doc_length`}{number of words of each document.}
#'   \item{`term_frequency`}{number of occurrences of each term in `x`.}
#'   \item{`updates`}{the number of minibatch updates made.}
#'   \item{`history`}{one row per call that made the fit (see
#'     [lda_update()]).}
#'   \item{`trace`}{only with `evaluate_every`: a data frame of one row per
#'     score, with the `pass` of the call after which the model was scored,
#'     the `updates` the call had made by then, the `score` (the training
#'     bound per word, `NA` where it is not finite) and the `seconds` since
#'     the call's fit began (see Convergence).}
#'   \item{`call`}{the matched call.}
#' }
#' `topic_word` and `doc_topic` are kept beside `lambda` and `gamma` rather
#' than derived on each use: they are what most code reads (tidytext's and
#' LDAvis's conventions, other topic-model packages' fields), and deriving
#' them costs a pass over the topics x terms matrix each time, while
#' [predict.lda_online()], [perplexity()] and [augment()][tidy.lda_online]
#' need the unnormalised parameters, whose scale the proportions lose. A fit
#' therefore holds two topics x terms and two documents x topics matrices of
#' doubles: with `k = 100` topics over a million terms, 1.6 GB for the
#' topic-word pair (the memory check of Memory counts both).
#'
#' Every function that takes a fit checks it first, the same way: a fit
#' whose parts do not agree (edited by hand, or read back damaged: values of
#' `lambda` that are not finite and positive, missing or repeated term
#' names, settings that are missing or out of range, a count of `updates`
#' that is not a whole number or does not match the `history`, a
#' `topic_word`, `doc_topic` or `term_frequency` that does not match) is
#' refused with an error of class `borvik_tane_damaged_fit` that names what
#' is damaged.
#'
#' @references Asuncion, A., Welling, M., Smyth, P. and Teh, Y. W. (2009).
#'   On smoothing and inference for topic models. *Proceedings of the 25th
#'   Conference on Uncertainty in Artificial Intelligence*, 27--34.
#'
#'   Hoffman, M. D., Blei, D. M. and Bach, F. (2010). Online
#'   learning for Latent Dirichlet Allocation. *Advances in Neural Information
#'   Processing Systems* 23, 856--864.
#' @seealso [terms.lda_online()], [predict.lda_online()], [perplexity()],
#'   [plot.lda_online()].
#' @examples
#' docs <- brown_dtm[1:100, ]
#' set.seed(1)
#' # A corpus in memory: method = "auto" picks the collapsed sweeps.
#' fit <- lda_online(docs, k = 5, threads = 1)
#' fit
#'
#' # The same seed gives the same fit, on any number of threads.
#' set.seed(1)
#' again <- lda_online(docs, k = 5, threads = 2)
#' identical(fit$lambda, again$lambda)
#'
#' # The variational fit, asked for by name.
#' set.seed(1)
#' variational <- lda_online(docs, k = 5, method = "vb", passes = 10)
#' variational$settings$method
#'
#' # A long table of (document, term, count) works as well.
#' counts <- data.frame(doc = c("a", "a", "b", "c", "c"),
#'                      term = c("apple", "pear", "pear", "fig", "apple"),
#'                      count = c(2, 1, 3, 1, 4))
#' lda_online(counts, k = 2)$topic_word
#' @export
lda_online <- function(x, k, schedule = c("auto", "online", "batch"),
                       passes = NULL, batch_size = NULL, max_iter = 100,
                       tau0 = NULL, kappa = NULL, eta = NULL, alpha = NULL,
                       threads = NULL, vocabulary = NULL,
                       keep_doc_topic = NULL, total_docs = NULL,
                       verbose = NULL, checkpoint = NULL,
                       checkpoint_every = 100, seed_words = NULL,
                       seed_weight = 100, evaluate_every = NULL, tol = NULL,
                       method = c("auto", "vb", "cvb0")) {
  call <- match.call()
  if (missing(k)) {
    input_error("`k`, the number of topics, has no default: give it.")
  }
  schedule <- choice_arg(schedule, c("auto", "online", "batch"), "schedule")
  method <- choice_arg(method, c("auto", "vb", "cvb0"), "method")
  k <- whole_number_arg(k, "k")
  max_iter_given <- !missing(max_iter)
  max_iter <- whole_number_arg(max_iter, "max_iter")
  stream <- is_stream(x)
  # A stream's documents are known only once it has been read: its
  # schedule cannot be sized to them.
  counts <- if (stream) NULL else check_corpus_not_empty(count_matrix(x, "x"), "x")
  source <- chunk_source(if (stream) x else counts, "x", checked = !stream)
  args <- fit_call_args(passes, batch_size, tau0, kappa, total_docs,
                        keep_doc_topic, threads, verbose, checkpoint,
                        checkpoint_every, source, evaluate_every, tol)
  given <- args[c("passes", "batch_size", "tau0", "kappa")]
  documents <- if (stream) NA_real_ else nrow(counts)
  chosen <- chosen_method(method, stream, schedule, given, documents, args,
                          max_iter_given, counts, k)
  if (method == "auto" && args$verbose) method_chosen_message(chosen)
  method <- chosen$method
  if (is.null(alpha)) alpha <- default_priors[[method]]$alpha
  if (is.null(eta)) eta <- default_priors[[method]]$eta
  if (method == "cvb0") {
    check_collapsed_args(stream, schedule, args)
    schedule <- "batch"
    if (is.null(given$passes)) given$passes <- collapsed_passes
  }
  if (stream) {
    check_stream_step_size(source, chosen_schedule(schedule, given, documents),
                           given$kappa)
  }
  priors <- prior_settings(alpha, eta, seed_words, seed_weight, k,
                           if (stream) NULL else colnames(counts),
                           auto_start = if (method == "cvb0") collapsed_prior_start)
  settings <- c(schedule_settings(schedule, given, documents, k, max_iter,
                                  priors$settings$eta, priors$settings$alpha),
                list(method = method),
                extra_prior_settings(priors$settings))
  check_step_size(settings$tau0, settings$kappa)
  fit <- learn_from_start(source, settings, args, vocabulary, call,
                          priors$topics)
  if (!stream) fit <- with_training_bound(fit, counts, args$threads)
  warn_about_schedule(fit, stream)
  fit
}

# The priors of each method when none are given: the most coherent topics
# over the panel of bench/defaults (variational: alpha 1, eta 0.02 at 50
# batch passes; collapsed: alpha learned from 0.5, eta 0.1 at 400 sweeps).
default_priors <- list(vb = list(alpha = 1, eta = 0.02),
                       cvb0 = list(alpha = "auto", eta = 0.1))

# Where the collapsed method's learned priors start: its best fixed priors.
collapsed_prior_start <- list(alpha = 0.5, eta = 0.1)

# The settings of a fit: the schedule's defaults (see schedule_defaults())
# for those not given. `documents` is NA for a stream.
schedule_settings <- function(schedule, given, documents, k, max_iter, eta,
                              alpha) {
  schedule <- chosen_schedule(schedule, given, documents)
  if (schedule == "batch" && is.na(documents) && is.null(given$batch_size)) {
    input_error("schedule = \"batch\" needs the number of documents, which a stream does not give before it is read: give `batch_size`, or use schedule = \"online\".")
  }
  given <- given[!vapply(given, is.null, logical(1))]
  steps <- utils::modifyList(schedule_defaults(schedule, documents), given)
  list(k = k, passes = steps$passes, batch_size = steps$batch_size,
       max_iter = max_iter, tau0 = steps$tau0, kappa = steps$kappa,
       eta = eta, alpha = alpha, schedule = schedule)
}

# The schedule "auto" stands for: "online" for a stream or when a minibatch
# or step-size setting is given, else by the corpus alone: "batch" when the
# online schedule's own passes would make fewer than `few_online_updates`
# updates. `passes` does not count: a longer fit of the same corpus must
# not switch to the other schedule (more passes of the online schedule do
# not revive the topics its first steps killed).
chosen_schedule <- function(schedule, given, documents) {
  if (schedule != "auto") {
    return(schedule)
  }
  if (is.na(documents) || !is.null(given$batch_size) || !is.null(given$tau0) ||
      !is.null(given$kappa)) {
    return("online")
  }
  if (documents < online_documents) "batch" else "online"
}

few_online_updates <- 2000

# A stream is fitted chunk after chunk; with a step size of 1 (kappa = 0,
# the batch schedule) each chunk's update would replace the topics that the
# chunks before it taught. Refused for a stream of more than one chunk (or
# of chunks not yet counted: a function's); one chunk is a batch fit of it.
check_stream_step_size <- function(source, schedule, kappa) {
  if (is.null(kappa)) kappa <- if (schedule == "batch") 0 else NA
  if (!isTRUE(kappa == 0) || identical(source$n, 1L)) {
    return(invisible())
  }
  input_error(
    "%s gives a step size of 1 (kappa = 0), with which each chunk of the stream `%s` would replace the topics the chunks before it taught. For a stream use schedule = \"online\" (the default for streams) or a `kappa` above 0; for a batch fit, bind the chunks into one matrix.",
    if (schedule == "batch") "schedule = \"batch\"" else "`kappa` = 0",
    source$arg
  )
}

# Fewer updates than this make an online fit's topics unreliable.
too_few_updates <- 200

schedule_defaults <- function(schedule, documents) {
  switch(schedule,
         online = list(passes = 10L, batch_size = 128L, tau0 = 10, kappa = 0.7),
         batch = list(passes = 50L, batch_size = as.integer(documents), tau0 = 0,
                      kappa = 0))
}

# The fewest documents for which the online schedule's defaults (10 passes
# in minibatches of 128) make `few_online_updates` updates: 25,473.
online_documents <- local({
  online <- schedule_defaults("online", NA)
  (few_online_updates / online$passes - 1) * online$batch_size + 1
})

# Warnings after a fit: topics that died, and an online schedule of very few
# updates; each says what to change. `documents` is one pass's.
warn_about_schedule <- function(fit, stream = FALSE) {
  if (isFALSE(getOption("borvik.tane.schedule_warnings", TRUE))) {
    return(invisible())
  }
  settings <- fit$settings
  documents <- fit$history$documents[nrow(fit$history)]
  updates <- fit$updates
  schedule <- settings$schedule
  if (settings$batch_size < documents && updates < too_few_updates) {
    schedule_warning(
      "The %s schedule made only %s minibatch updates (%d passes of %s documents in minibatches of %d), too few for the topics to settle. %s",
      schedule, format_count(updates), settings$passes, format_count(documents),
      settings$batch_size, few_updates_advice(documents, stream, schedule)
    )
  }
  dead <- sum(topic_shares(fit) < dead_share)
  if (dead > 0L) {
    # An online fit's topics die in its first, large steps and stay dead,
    # whatever passes follow: what helps is a gentler start.
    schedule_warning(
      "%d of the %d topics are dead (each has under 0.5%% of the words). %s",
      dead, settings$k,
      if (schedule == "online" && !stream) {
        "Use schedule = \"batch\", a larger `tau0` (which damps the first updates), or fewer topics (`k`)."
      } else if (schedule == "online") {
        "Use a larger `tau0` (which damps the first updates) or fewer topics (`k`)."
      } else {
        "Use more passes, a larger `alpha`, or fewer topics (`k`)."
      }
    )
  }
}

# What to change for a fit of too few minibatch updates: "batch" is offered
# where it is the default, for a corpus (not a stream) of fewer than
# online_documents documents; a batch fit cut into minibatches is sent
# back to its own, all the documents.
few_updates_advice <- function(documents, stream, schedule = "online") {
  if (schedule == "batch") {
    "Leave `batch_size` to the batch schedule (all documents in one update), or use more passes."
  } else if (!stream && documents < online_documents) {
    "Use schedule = \"batch\" (the default for corpora of this size), or more passes or a smaller `batch_size`."
  } else {
    "Use more passes or a smaller `batch_size`."
  }
}

# lda_online(): an empty model (k topics, no terms, no updates) and then
# the fit of learn() through it, which draws every column of lambda at the
# first chunk, as the registered routine draws them. topics: the topics'
# names (seeded topics take their labels), or NULL for topic1, topic2, ...
learn_from_start <- function(source, settings, args, vocabulary, call,
                             topics = NULL) {
  if (!is.null(vocabulary)) {
    vocabulary <- usable_names(vocabulary, length(vocabulary), "term",
                               "vocabulary", "term", FALSE)
    if (length(vocabulary) == 0L) {
      input_error("`vocabulary` must hold at least one term, or be NULL.")
    }
  }
  opts <- learn_options(settings$passes, settings$batch_size, args,
                        if (is.null(vocabulary)) "add" else "drop", source,
                        pending = vocabulary)
  model <- empty_fit(settings)
  if (!is.null(topics)) rownames(model$lambda) <- topics
  learn(model, source, opts, args, call, "lda_online")
}

# Checks of the settings; each error names the argument.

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
# the corpus's words scaled to one minibatch's share. n_terms: the model's
# terms (those of a stream's vocabulary, beyond the chunk's own).
check_priors <- function(settings, counts, n_terms = ncol(counts)) {
  smallest <- list(alpha = min(settings$alpha),
                   eta = min(settings$eta, settings$eta_prior))
  for (name in c("alpha", "eta")) {
    if (smallest[[name]] < .Machine$double.xmin) {
      input_error(
        "`%s` = %s is below the smallest normal double (%s), where the digamma function of the fit overflows: give `%s` at least that (priors are usually between 0.001 and 1).",
        name, format(smallest[[name]]), format(.Machine$double.xmin), name
      )
    }
  }
  doc_length <- Matrix::rowSums(counts)
  alpha_sum <- if (length(settings$alpha) == 1L) settings$k * settings$alpha else sum(settings$alpha)
  if (!is.finite(alpha_sum + max(doc_length))) {
    input_error(
      "`alpha` = %s is too large for `k` = %d topics: a document's topic parameters would add up to more than the largest double (k * alpha = %s). Use a smaller `alpha`.",
      format(max(settings$alpha)), settings$k, format(alpha_sum)
    )
  }
  eta_sum <- if (is.null(settings$eta_prior)) n_terms * settings$eta else max(rowSums(settings$eta_prior))
  if (!is.finite(eta_sum + nrow(counts) * max(doc_length))) {
    input_error(
      "`eta` = %s is too large for the %s terms of `x`: a topic's term parameters would add up to more than the largest double (n_terms * eta = %s). Use a smaller `eta`.",
      format(settings$eta), format_count(n_terms), format(eta_sum)
    )
  }
}
