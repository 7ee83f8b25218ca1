#' borvik.tane: online variational Bayes for Latent Dirichlet Allocation
#'
#' Fits LDA topic models by online (stochastic) variational Bayes
#' (Hoffman, Blei and Bach, 2010). The numerical core is C++; the R side
#' turns the usual document-term containers into the core's input and offers
#' the usual tools on a fit.
#'
#' * [lda_online()] fits a model from a document-term count matrix.
#' * [terms()][terms.lda_online], [print()][print.lda_online] and
#'   [plot()][plot.lda_online] show the topics.
#' * [predict()][predict.lda_online] gives topic proportions of new documents
#'   and [perplexity()] scores held-out documents, for choosing the number of
#'   topics.
#'
#' @references Hoffman, M. D., Blei, D. M. and Bach, F. (2010). Online
#'   learning for Latent Dirichlet Allocation. *Advances in Neural Information
#'   Processing Systems* 23, 856--864.
#' @keywords internal
#' @useDynLib borvik.tane, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom Matrix sparseMatrix
#' @importFrom methods as is
"_PACKAGE"
