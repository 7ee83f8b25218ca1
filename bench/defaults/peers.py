#!/usr/bin/python3
"""Fit one training matrix with a Python peer at the peer's own defaults.

Usage: peers.py TOOL TRAIN.mtx K SEED OUT
  TOOL  sklearn-batch   LatentDirichletAllocation(n_components=K), its
                        default learning_method="batch" (max_iter=10)
        sklearn-online  the same with learning_method="online"
                        (batch_size=128, learning_offset=10,
                        learning_decay=0.7, max_iter=10)
        gensim          LdaModel(corpus, num_topics=K, id2word) with its
                        defaults (passes=1, chunksize=2000, alpha and eta
                        "symmetric" = 1/K, iterations=50), in float64

Only the number of topics and the seed are set; everything else is the
tool's default, as a user who calls it plainly gets it. Writes OUT.f64, the
topics x terms variational parameters (lambda) as little-endian doubles in
row order, and OUT.json with the shape, the document-topic prior, the
topic-word prior and the fit's seconds (the fit call alone, on the
monotonic clock).
"""

import json
import sys
import time

import numpy as np
import scipy.io


def fit_sklearn(X, k, seed, method):
    from sklearn.decomposition import LatentDirichletAllocation
    model = LatentDirichletAllocation(n_components=k, random_state=seed,
                                      learning_method=method)
    t0 = time.perf_counter()
    model.fit(X)
    seconds = time.perf_counter() - t0
    return (model.components_, model.doc_topic_prior_,
            model.topic_word_prior_, seconds)


def fit_gensim(X, k, seed):
    from gensim.models import LdaModel
    rows = X.tocsr()
    corpus = [list(zip(rows.indices[rows.indptr[d]:rows.indptr[d + 1]].tolist(),
                       rows.data[rows.indptr[d]:rows.indptr[d + 1]].tolist()))
              for d in range(rows.shape[0])]
    id2word = {w: str(w) for w in range(rows.shape[1])}
    t0 = time.perf_counter()
    model = LdaModel(corpus=corpus, num_topics=k, id2word=id2word,
                     random_state=seed, dtype=np.float64)
    seconds = time.perf_counter() - t0
    lam = model.state.get_lambda()
    return lam, float(np.mean(model.alpha)), float(np.mean(model.eta)), seconds


def main():
    tool, path, k, seed, out = sys.argv[1:6]
    k, seed = int(k), int(seed)
    X = scipy.io.mmread(path).tocsr().astype(np.float64)
    if tool == "sklearn-batch":
        lam, alpha, eta, seconds = fit_sklearn(X, k, seed, "batch")
    elif tool == "sklearn-online":
        lam, alpha, eta, seconds = fit_sklearn(X, k, seed, "online")
    elif tool == "gensim":
        lam, alpha, eta, seconds = fit_gensim(X, k, seed)
    else:
        sys.exit("unknown tool " + tool)
    lam = np.ascontiguousarray(lam, dtype="<f8")
    lam.tofile(out + ".f64")
    with open(out + ".json", "w") as f:
        json.dump({"topics": lam.shape[0], "terms": lam.shape[1],
                   "alpha": float(alpha), "eta": float(eta),
                   "seconds": seconds}, f)


if __name__ == "__main__":
    main()
