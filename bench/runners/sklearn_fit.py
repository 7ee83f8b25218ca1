#!/usr/bin/python3
"""Fit one prepared corpus with scikit-learn's online LDA; time the fit.

The timed work is `passes` calls of partial_fit over the whole matrix,
which makes exactly the minibatch updates of fit(max_iter=passes): fit()
then also runs one more E-step over the whole training set to store the
training bound (bound_), which the other tools do not do. That closing
step is timed separately and reported as extra_seconds.
"""

import gc
import time
import warnings

import numpy as np
import scipy.sparse as sp
import sklearn
from sklearn.decomposition import LatentDirichletAllocation

from peer_common import corpus_files, memory_status, parse_args, write_result


def main():
    a = parse_args()
    t0 = time.perf_counter()
    docs, terms, counts = corpus_files.read_triplets(a.corpus + "/train.i32")
    meta = corpus_files.read_meta(a.corpus)
    X = sp.csr_matrix((counts.astype(np.float64), (docs, terms)),
                      shape=(meta["num_docs"], meta["num_terms"]))
    X.sort_indices()
    del docs, terms, counts
    load_seconds = time.perf_counter() - t0
    gc.collect()
    after_load = memory_status()

    model = LatentDirichletAllocation(
        n_components=a.topics, learning_method="online",
        learning_decay=a.kappa, learning_offset=a.tau0, batch_size=a.batch,
        max_iter=a.passes, doc_topic_prior=a.alpha, topic_word_prior=a.eta,
        max_doc_update_iter=a.max_iter, mean_change_tol=a.threshold,
        evaluate_every=-1, total_samples=X.shape[0], n_jobs=1,
        random_state=a.seed)
    start = time.perf_counter()
    for _ in range(a.passes):
        model.partial_fit(X)
    fit_seconds = time.perf_counter() - start
    lambda_ = model.components_.copy()

    # What fit() would add: its closing E-step and bound on the training set.
    start = time.perf_counter()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        distr, _ = model._e_step(X, cal_sstats=False, random_init=False)
        model._perplexity_precomp_distr(X, distr, sub_sampling=False)
    extra_seconds = time.perf_counter() - start

    write_result(a.out, "sklearn", lambda_, fit_seconds, load_seconds,
                 after_load, "scikit-learn " + sklearn.__version__,
                 lambda_kind="raw", extra_seconds=extra_seconds,
                 extra_what="fit()'s closing training-set E-step and bound")


if __name__ == "__main__":
    main()
