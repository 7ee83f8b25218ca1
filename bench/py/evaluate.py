#!/usr/bin/python3
"""Held-out perplexity by document completion, one estimator for every tool.

Usage: evaluate.py CORPUS_DIR ALPHA LAMBDA_FILE...
Prints one JSON object per line: {"file": ..., "perplexity": ...}, and
reference lines for the unigram model of the training set and, for a
synthetic corpus, the generating topics.

Estimator. A fit's topics are its normalised topic-word parameters,
beta_k = lambda_k / sum_w lambda_kw (the posterior mean under the fit's
variational distribution), whatever tool made them. For every held-out
document the first half of its tokens (heldout_obs) fixes its topic
proportions theta_d by the fold-in fixed point, with beta held fixed and a
symmetric Dirichlet(ALPHA) prior,
    r_dwk = theta_dk beta_kw / sum_j theta_dj beta_jw
    theta_dk <- (ALPHA + sum_w n_dw r_dwk) / (N_d + K ALPHA),
started from uniform theta and run until the largest change of any
theta_dk is below 1e-6, or for at most 300 steps (beyond 200 steps the
perplexity moves in the seventh digit). The second half
(heldout_eval) is then scored:
    perplexity = exp(- sum_{d,w} m_dw log(sum_k theta_dk beta_kw) / M)
with m_dw its counts and M their total: per-word perplexity, lower is
better.
"""

import json
import multiprocessing
import os
import sys

import numpy as np
import scipy.sparse as sp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus_files  # noqa: E402

MAX_STEPS = 300
TOLERANCE = 1e-6
BLOCK_NONZEROS = 100_000  # documents are folded in blocks of about this size


def word_probabilities(theta, beta_t, docs, terms):
    """sum_k theta[d, k] beta[k, w] for each (d, w) pair."""
    out = np.empty(docs.size)
    for s in range(0, docs.size, BLOCK_NONZEROS):
        d, w = docs[s:s + BLOCK_NONZEROS], terms[s:s + BLOCK_NONZEROS]
        out[s:s + BLOCK_NONZEROS] = np.einsum("ij,ij->i", theta[d], beta_t[w])
    # A generating topic may hold exact zeros; keep the logarithm finite.
    return np.maximum(out, 1e-300)


def _fold_in_block(beta_t, docs, terms, counts, num_docs, alpha):
    K = beta_t.shape[1]
    lengths = np.bincount(docs, weights=counts, minlength=num_docs)
    beta_nz = beta_t[terms]  # fixed over the iterations
    # Sorted by document then term, so the CSR structure is fixed; each
    # step only replaces its values by n_dw / p_dw.
    indptr = np.concatenate(([0], np.cumsum(np.bincount(
        docs, minlength=num_docs))))
    ratio = sp.csr_matrix((counts.copy(), terms, indptr),
                          shape=(num_docs, beta_t.shape[0]))
    theta = np.full((num_docs, K), 1.0 / K)
    for _ in range(MAX_STEPS):
        p = np.maximum(np.einsum("ij,ij->i", theta[docs], beta_nz), 1e-300)
        ratio.data = counts / p
        new = (alpha + theta * (ratio @ beta_t)) / \
            (lengths[:, None] + K * alpha)
        change = np.abs(new - theta).max()
        theta = new
        if change < TOLERANCE:
            break
    return theta


def fold_in(beta, docs, terms, counts, num_docs, alpha):
    """theta for every document, folding in blocks of whole documents."""
    beta_t = np.ascontiguousarray(beta.T)
    theta = np.empty((num_docs, beta.shape[0]))
    bounds = np.searchsorted(docs, np.arange(num_docs + 1))
    first = 0
    while first < num_docs:
        last = int(np.searchsorted(bounds, bounds[first] + BLOCK_NONZEROS,
                                   side="right")) - 1
        last = min(max(last, first + 1), num_docs)
        a, b = bounds[first], bounds[last]
        theta[first:last] = _fold_in_block(beta_t, docs[a:b] - first,
                                           terms[a:b], counts[a:b],
                                           last - first, alpha)
        first = last
    return theta


def perplexity(beta, corpus_dir, alpha):
    obs = corpus_files.read_triplets(os.path.join(corpus_dir,
                                                  "heldout_obs.i32"))
    ev = corpus_files.read_triplets(os.path.join(corpus_dir,
                                                 "heldout_eval.i32"))
    num_docs = int(max(obs[0].max(), ev[0].max())) + 1
    theta = fold_in(beta, obs[0], obs[1], obs[2].astype(float), num_docs,
                    alpha)
    p = word_probabilities(theta, np.ascontiguousarray(beta.T), ev[0], ev[1])
    counts = ev[2].astype(float)
    return float(np.exp(-(counts * np.log(p)).sum() / counts.sum()))


def load_beta(path, num_terms):
    lam = np.fromfile(path, dtype="<f8").reshape(-1, num_terms)
    return lam / lam.sum(axis=1, keepdims=True)


def unigram_perplexity(corpus_dir, num_terms):
    _, terms, counts = corpus_files.read_triplets(
        os.path.join(corpus_dir, "train.i32"))
    p = np.bincount(terms, weights=counts, minlength=num_terms)
    p /= p.sum()
    _, ev_terms, ev_counts = corpus_files.read_triplets(
        os.path.join(corpus_dir, "heldout_eval.i32"))
    return float(np.exp(-(ev_counts * np.log(p[ev_terms])).sum() /
                        ev_counts.sum()))


def _score_file(args):
    path, corpus_dir, alpha, num_terms = args
    return perplexity(load_beta(path, num_terms), corpus_dir, alpha)


def main(corpus_dir, alpha, files):
    meta = corpus_files.read_meta(corpus_dir)
    W = meta["num_terms"]
    # Scoring runs after the timed runs, so it may use several processes.
    jobs = max(1, min(len(files), (os.cpu_count() or 2) // 2, 8))
    with multiprocessing.Pool(jobs) as pool:
        values = pool.map(_score_file,
                          [(path, corpus_dir, alpha, W) for path in files])
    for path, value in zip(files, values):
        print(json.dumps({"file": path, "perplexity": value}), flush=True)
    print(json.dumps({"file": "reference:unigram",
                      "perplexity": unigram_perplexity(corpus_dir, W)}))
    true_beta = os.path.join(corpus_dir, "true_beta.f64")
    if os.path.exists(true_beta):
        beta = load_beta(true_beta, W)
        print(json.dumps({"file": "reference:true-topics",
                          "perplexity": perplexity(beta, corpus_dir,
                                                   1.0 / beta.shape[0])}))


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]), sys.argv[3:])
