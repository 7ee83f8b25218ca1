"""The prepared-corpus format shared by the preparation scripts, the three
runners and the evaluator.

A prepared corpus is a directory holding
  train.i32         the documents that are fitted
  heldout_obs.i32   first half of each held-out document's tokens (fold-in)
  heldout_eval.i32  second half of each held-out document's tokens (scored)
  heldout.i32       the held-out documents whole (both halves), for timing
                    the tools' inference on new documents
  meta.json         sizes and how the corpus was made
  true_beta.f64     (synthetic corpora only) the generating topics over the
                    training vocabulary, K x W row-major, rows sum to 1

Each .i32 file holds three little-endian int32 blocks of equal length: the
document ids, the term ids and the counts of (document, term, count)
triplets, sorted by document then term. Ids are 0-based and dense: in
train.i32 every document id 0..D-1 and every term id 0..W-1 occurs, which is
what the package's routine requires. Held-out documents are numbered
0..H-1 on their own and use the training term ids.
"""

import json
import os

import numpy as np

HELDOUT_FRACTION = 0.1


def write_triplets(path, docs, terms, counts):
    docs = np.asarray(docs, dtype="<i4")
    terms = np.asarray(terms, dtype="<i4")
    counts = np.asarray(counts, dtype="<i4")
    with open(path, "wb") as f:
        for block in (docs, terms, counts):
            block.tofile(f)


def read_triplets(path):
    flat = np.fromfile(path, dtype="<i4")
    n = flat.size // 3
    return flat[:n], flat[n:2 * n], flat[2 * n:]


def read_meta(corpus_dir):
    with open(os.path.join(corpus_dir, "meta.json")) as f:
        return json.load(f)


def aggregate(docs, terms, counts, num_terms):
    """Sum the counts of repeated (document, term) pairs; the result is
    sorted by document, then term."""
    codes = np.asarray(docs, dtype=np.int64) * num_terms + \
        np.asarray(terms, dtype=np.int64)
    order = np.argsort(codes, kind="stable")
    codes = codes[order]
    counts = np.asarray(counts, dtype=np.int64)[order]
    if codes.size == 0:
        return codes, codes.copy(), counts
    unique, first = np.unique(codes, return_index=True)
    return unique // num_terms, unique % num_terms, \
        np.add.reduceat(counts, first)


def _halve_documents(docs, terms, counts, num_terms, rng):
    """Split each document's tokens at random into two halves of
    floor(n/2) and ceil(n/2) tokens (document completion)."""
    tok_doc = np.repeat(docs, counts)
    tok_term = np.repeat(terms, counts)
    order = np.lexsort((rng.random(tok_doc.size), tok_doc))
    tok_doc, tok_term = tok_doc[order], tok_term[order]
    starts = np.searchsorted(tok_doc, tok_doc, side="left")
    rank = np.arange(tok_doc.size) - starts
    length = np.bincount(tok_doc)[tok_doc]
    first = rank < length // 2
    ones = np.ones(tok_doc.size, dtype=np.int64)
    return (aggregate(tok_doc[first], tok_term[first], ones[first],
                      num_terms),
            aggregate(tok_doc[~first], tok_term[~first], ones[~first],
                      num_terms))


def split_and_write(out_dir, docs, terms, counts, num_terms, meta, seed,
                    true_beta=None, heldout_fraction=HELDOUT_FRACTION):
    """Hold out a share of the documents (10% by default), shuffle the
    rest, renumber the terms that the training documents use, and write the
    corpus directory.

    The training documents are stored in a random order: the two peers
    visit documents in storage order every pass, while the package
    reshuffles each pass, so a sorted corpus (Brown is grouped by genre)
    would handicap the peers.
    """
    rng = np.random.default_rng(seed)
    docs, terms, counts = aggregate(docs, terms, counts, num_terms)
    all_docs = np.unique(docs)
    num_heldout = int(round(heldout_fraction * all_docs.size))
    shuffled = rng.permutation(all_docs)
    heldout_set, train_set = shuffled[:num_heldout], shuffled[num_heldout:]

    doc_map = np.full(docs.max() + 1, -1, dtype=np.int64)
    doc_map[train_set] = np.arange(train_set.size)
    in_train = doc_map[docs] >= 0

    # Terms that only held-out documents use cannot be fitted: drop them.
    used_terms = np.unique(terms[in_train])
    term_map = np.full(num_terms, -1, dtype=np.int64)
    term_map[used_terms] = np.arange(used_terms.size)
    W = int(used_terms.size)
    train = aggregate(doc_map[docs[in_train]], term_map[terms[in_train]],
                      counts[in_train], W)

    h_map = np.full(docs.max() + 1, -1, dtype=np.int64)
    h_map[heldout_set] = np.arange(heldout_set.size)
    in_h = (h_map[docs] >= 0) & (term_map[terms] >= 0)
    dropped_heldout_tokens = int(counts[(h_map[docs] >= 0) &
                                        (term_map[terms] < 0)].sum())
    h = aggregate(h_map[docs[in_h]], term_map[terms[in_h]], counts[in_h], W)
    # Documents need two tokens to have something on both sides.
    h_len = np.bincount(h[0], weights=h[2], minlength=heldout_set.size)
    keep = np.flatnonzero(h_len >= 2)
    renumber = np.full(heldout_set.size, -1, dtype=np.int64)
    renumber[keep] = np.arange(keep.size)
    sel = renumber[h[0]] >= 0
    h = (renumber[h[0][sel]], h[1][sel], h[2][sel])
    obs, ev = _halve_documents(h[0], h[1], h[2], W, rng)

    os.makedirs(out_dir, exist_ok=True)
    write_triplets(os.path.join(out_dir, "train.i32"), *train)
    write_triplets(os.path.join(out_dir, "heldout_obs.i32"), *obs)
    write_triplets(os.path.join(out_dir, "heldout_eval.i32"), *ev)
    write_triplets(os.path.join(out_dir, "heldout.i32"), *h)
    if true_beta is not None:
        beta = true_beta[:, used_terms]
        beta = beta / beta.sum(axis=1, keepdims=True)
        np.ascontiguousarray(beta, dtype="<f8").tofile(
            os.path.join(out_dir, "true_beta.f64"))

    meta = dict(meta)
    meta.update(
        num_docs=int(train_set.size),
        num_terms=W,
        nnz=int(train[0].size),
        tokens=int(train[2].sum()),
        heldout_docs=int(keep.size),
        heldout_obs_tokens=int(obs[2].sum()),
        heldout_eval_tokens=int(ev[2].sum()),
        heldout_tokens_dropped_unknown_terms=dropped_heldout_tokens,
        split_seed=seed,
        has_true_beta=true_beta is not None,
    )
    with open(os.path.join(out_dir, "meta.json"), "w") as f:
        json.dump(meta, f, indent=1, sort_keys=True)
    return meta

