#!/usr/bin/python3
"""Fit one prepared corpus with gensim's LdaModel; time the fit.

The corpus is held as gensim's in-memory bag-of-words: a list of documents,
each a list of (term id, count) tuples. The timed call is the LdaModel
constructor with the corpus, which initialises the topics and runs all
passes, as a user would call it. Computations are float64 like the other
two tools (gensim's default would be float32).

--workers 0 fits with LdaModel, one process. --workers N fits with
LdaMulticore(workers = N): N worker processes run the E-steps of N chunks
at a time, and the topics are updated once per N x chunksize documents, so
it makes about N times fewer topic updates than LdaModel. Every update
(do_mstep, in this process for both classes) is counted.

--infer N then times, N times each, on every text of the corpus (the
training texts and the whole held-out ones): inference() over all of them
at once (the batch E-step that returns their gamma), get_document_topics()
document by document, and log_perplexity().
gensim has no threaded form of these.
"""

import gc
import time

import gensim
import numpy as np
from gensim.models import LdaModel, LdaMulticore

from peer_common import (corpus_files, inference_triplets, memory_status,
                         parse_args, time_calls, timed, write_result)

UPDATES = [0]


def count_updates():
    """Count every M-step of LdaModel and of LdaMulticore (which inherits
    it): one per topic update."""
    step = LdaModel.do_mstep

    def counted(self, *args, **kwargs):
        UPDATES[0] += 1
        return step(self, *args, **kwargs)

    LdaModel.do_mstep = counted


def bag_of_words(docs, terms, counts):
    """gensim's in-memory corpus: per document a list of (term, count)."""
    bounds = np.searchsorted(docs, np.arange(int(docs.max()) + 2))
    terms_l, counts_l = terms.tolist(), counts.tolist()
    return [list(zip(terms_l[s:e], counts_l[s:e]))
            for s, e in zip(bounds[:-1], bounds[1:])]


def inference_calls(model, corpus_dir, reps):
    texts = bag_of_words(*inference_triplets(corpus_dir))

    def each_document():
        return [model.get_document_topics(d, minimum_probability=0.0)
                for d in texts]

    return [time_calls("predict", "inference", 1, reps, model.inference,
                       texts),
            time_calls("predict", "get_document_topics", 1, reps,
                       each_document),
            time_calls("perplexity", "log_perplexity", 1, reps,
                       model.log_perplexity, texts)]


def main():
    a = parse_args([("workers", int, 0)])
    t0 = time.perf_counter()
    docs, terms, counts = corpus_files.read_triplets(a.corpus + "/train.i32")
    meta = corpus_files.read_meta(a.corpus)
    corpus = bag_of_words(docs, terms, counts)
    id2word = {w: str(w) for w in range(meta["num_terms"])}
    del docs, terms, counts
    load_seconds = time.perf_counter() - t0
    gc.collect()
    after_load = memory_status()

    settings = dict(
        corpus=corpus, id2word=id2word, num_topics=a.topics,
        chunksize=a.batch, passes=a.passes,
        alpha=np.full(a.topics, a.alpha), eta=a.eta, decay=a.kappa,
        # gensim's first update uses offset^-decay, ours (1 + tau0)^-kappa.
        offset=a.tau0 + 1.0,
        iterations=a.max_iter, gamma_threshold=a.threshold, eval_every=None,
        random_state=a.seed, dtype=np.float64)
    count_updates()
    if a.workers > 0:
        model, fit = timed(LdaMulticore, workers=a.workers, **settings)
    else:
        model, fit = timed(LdaModel, update_every=1, **settings)
    lambda_ = model.state.get_lambda()
    extra = {}
    if a.infer:
        extra["calls"] = inference_calls(model, a.corpus, a.infer)

    write_result(a.out, "gensim", lambda_, fit, load_seconds, after_load,
                 "gensim " + gensim.__version__, lambda_kind="raw",
                 updates=UPDATES[0], threads=max(1, a.workers), **extra)


if __name__ == "__main__":
    main()
