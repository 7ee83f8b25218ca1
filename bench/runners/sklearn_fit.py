#!/usr/bin/python3
"""Fit one prepared corpus with scikit-learn's online LDA; time the fit.

The timed work is `passes` calls of partial_fit over the whole matrix,
which makes exactly the minibatch updates of fit(max_iter=passes): fit()
then also runs one more E-step over the whole training set to store the
training bound (bound_), which the other tools do not do. With --jobs 1
that closing step is timed separately and reported as extra_seconds.

--jobs is scikit-learn's n_jobs: 1, or -1 for every core (joblib's worker
processes share each minibatch's E-step; there is still one topic update
per minibatch).

--infer N then times transform() and perplexity() on every text of the
corpus (the training texts and the whole held-out ones) N times each, with
n_jobs = 1 and with n_jobs = -1.
"""

import gc
import time
import warnings

import joblib
import numpy as np
import scipy.sparse as sp
import sklearn
from sklearn.decomposition import LatentDirichletAllocation

from peer_common import (corpus_files, inference_triplets, memory_status,
                         parse_args, time_calls, timed, write_result)


def count_matrix(docs, terms, counts, shape):
    X = sp.csr_matrix((counts.astype(np.float64), (docs, terms)),
                      shape=shape)
    X.sort_indices()
    return X


def inference_calls(model, corpus_dir, num_terms, reps):
    docs, terms, counts = inference_triplets(corpus_dir)
    X = count_matrix(docs, terms, counts, (int(docs.max()) + 1, num_terms))
    calls = []
    for jobs in (1, -1):
        model.set_params(n_jobs=jobs)
        threads = joblib.effective_n_jobs(jobs)
        calls.append(time_calls("predict", "transform", threads, reps,
                                model.transform, X))
        calls.append(time_calls("perplexity", "perplexity", threads, reps,
                                model.perplexity, X))
    return calls


def main():
    a = parse_args([("jobs", int, 1)])
    t0 = time.perf_counter()
    docs, terms, counts = corpus_files.read_triplets(a.corpus + "/train.i32")
    meta = corpus_files.read_meta(a.corpus)
    X = count_matrix(docs, terms, counts,
                     (meta["num_docs"], meta["num_terms"]))
    del docs, terms, counts
    load_seconds = time.perf_counter() - t0
    gc.collect()
    after_load = memory_status()

    model = LatentDirichletAllocation(
        n_components=a.topics, learning_method="online",
        learning_decay=a.kappa, learning_offset=a.tau0, batch_size=a.batch,
        max_iter=a.passes, doc_topic_prior=a.alpha, topic_word_prior=a.eta,
        max_doc_update_iter=a.max_iter, mean_change_tol=a.threshold,
        evaluate_every=-1, total_samples=X.shape[0], n_jobs=a.jobs,
        random_state=a.seed)

    def passes():
        for _ in range(a.passes):
            model.partial_fit(X)

    _, fit = timed(passes)
    lambda_ = model.components_.copy()
    extra = {}
    if a.jobs == 1:
        # What fit() would add: its closing E-step and bound on the
        # training set.
        start = time.perf_counter()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            distr, _ = model._e_step(X, cal_sstats=False, random_init=False)
            model._perplexity_precomp_distr(X, distr, sub_sampling=False)
        extra = dict(extra_seconds=time.perf_counter() - start,
                     extra_what="fit()'s closing training-set E-step and "
                     "bound")
    if a.infer:
        extra["calls"] = inference_calls(model, a.corpus, meta["num_terms"],
                                         a.infer)

    write_result(a.out, "sklearn", lambda_, fit, load_seconds, after_load,
                 "scikit-learn " + sklearn.__version__, lambda_kind="raw",
                 # n_batch_iter_ starts at 1 and counts the minibatch updates.
                 updates=int(model.n_batch_iter_) - 1,
                 threads=joblib.effective_n_jobs(a.jobs), **extra)


if __name__ == "__main__":
    main()
