// lda_online_cpp: what the registered routine runs. Takes the corpus as
// parallel (document id, term id, count) triplets with 0-based dense ids,
// fits the model one document after the other on R's thread and returns
// list(Lambda = topics x terms, Gamma = documents x topics).
//
// Input that would make the fit meaningless or never end is refused with a
// std::invalid_argument before any random number is drawn (documents.h).
// Term ids are not checked here: an id outside 0 .. num_terms - 1 fails with
// the library's index error when its document is first visited.
#ifndef BORVIK_TANE_LDA_ONLINE_H
#define BORVIK_TANE_LDA_ONLINE_H

#include "arma_setup.h"

Rcpp::List lda_online_cpp(const Rcpp::IntegerVector& doc_ids,
                          const Rcpp::IntegerVector& term_ids,
                          const Rcpp::IntegerVector& counts, int num_topics,
                          int num_passes, int batch_size, int max_iter,
                          double tau0, double kappa, double eta, double alpha);

#endif
