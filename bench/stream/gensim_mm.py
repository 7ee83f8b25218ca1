#!/usr/bin/python3
"""gensim streaming a MatrixMarket corpus from disk (its MmCorpus), one pass,
with the settings of bench/stream/run.R; appends to bench/stream/results.csv.

Usage: gensim_mm.py FILE.mm TOKENS
"""

import csv
import os
import sys
import time

import numpy as np
from gensim.corpora import MmCorpus
from gensim.models import LdaModel


def status_mb(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024
    return float("nan")


def main():
    path, tokens = sys.argv[1], float(sys.argv[2])
    corpus = MmCorpus(path)
    rss_before = status_mb("VmRSS")
    t0 = time.perf_counter()
    LdaModel(corpus, num_topics=100, id2word={w: str(w) for w in range(corpus.num_terms)},
             # offset = tau0 + 1: gensim counts its first update from 0.
             passes=1, chunksize=256, decay=0.7, offset=65, alpha=np.full(100, 0.01),
             eta=0.01, iterations=100, gamma_threshold=0.001, update_every=1,
             eval_every=None, dtype=np.float64, random_state=2027)
    seconds = time.perf_counter() - t0
    row = {"mode": "gensim-mm", "tokens": tokens, "docs": corpus.num_docs,
           "nnz": corpus.num_nnz, "seconds": seconds, "fit_seconds": seconds,
           "us_per_token": 1e6 * seconds / tokens, "rss_before_mb": rss_before,
           "peak_rss_mb": status_mb("VmHWM")}
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gensim-results.csv")
    new = not os.path.exists(out)
    with open(out, "a", newline="") as f:
        w = csv.DictWriter(f, fieldnames=list(row))
        if new:
            w.writeheader()
        w.writerow(row)
    print(row)


if __name__ == "__main__":
    main()
