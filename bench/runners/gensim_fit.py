#!/usr/bin/python3
"""Fit one prepared corpus with gensim's LdaModel; time the fit.

The corpus is held as gensim's in-memory bag-of-words: a list of documents,
each a list of (term id, count) tuples. The timed call is the LdaModel
constructor with the corpus, which initialises the topics and runs all
passes, as a user would call it. Computations are float64 like the other
two tools (gensim's default would be float32).
"""

import gc
import time

import gensim
import numpy as np
from gensim.models import LdaModel

from peer_common import corpus_files, memory_status, parse_args, write_result


def main():
    a = parse_args()
    t0 = time.perf_counter()
    docs, terms, counts = corpus_files.read_triplets(a.corpus + "/train.i32")
    meta = corpus_files.read_meta(a.corpus)
    bounds = np.searchsorted(docs, np.arange(meta["num_docs"] + 1))
    terms_l, counts_l = terms.tolist(), counts.tolist()
    corpus = [list(zip(terms_l[s:e], counts_l[s:e]))
              for s, e in zip(bounds[:-1], bounds[1:])]
    id2word = {w: str(w) for w in range(meta["num_terms"])}
    del docs, terms, counts, terms_l, counts_l
    load_seconds = time.perf_counter() - t0
    gc.collect()
    after_load = memory_status()

    start = time.perf_counter()
    model = LdaModel(
        corpus=corpus, id2word=id2word, num_topics=a.topics,
        chunksize=a.batch, passes=a.passes, update_every=1,
        alpha=np.full(a.topics, a.alpha), eta=a.eta, decay=a.kappa,
        # gensim's first update uses offset^-decay, ours (1 + tau0)^-kappa.
        offset=a.tau0 + 1.0,
        iterations=a.max_iter, gamma_threshold=a.threshold, eval_every=None,
        random_state=a.seed, dtype=np.float64)
    fit_seconds = time.perf_counter() - start
    lambda_ = model.state.get_lambda()

    write_result(a.out, "gensim", lambda_, fit_seconds, load_seconds,
                 after_load, "gensim " + gensim.__version__,
                 lambda_kind="raw")


if __name__ == "__main__":
    main()
