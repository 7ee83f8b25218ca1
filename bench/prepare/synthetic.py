#!/usr/bin/python3
"""Draw a synthetic corpus from the LDA generative model.

Usage: synthetic.py OUT_DIR TOKENS

TOKENS is the size of the training part; 10% more documents are drawn for
the held-out part. The model:
  * a vocabulary of 50,000 terms with Zipf base frequencies p_w ~ 1/(w+1);
  * 100 topics, topic k's word distribution proportional to
    p_w * g_kw with g_kw ~ Gamma(0.25, 1): every topic keeps the Zipf shape
    overall but favours its own random subset of terms, so the corpus's
    word frequencies are Zipf-like and the number of distinct terms grows
    with the corpus, as in text;
  * document lengths 1 + Poisson(149) tokens (mean 150);
  * topic proportions theta_d ~ Dirichlet(0.1, ..., 0.1);
  * each token's topic from theta_d, its term from that topic.
The generating topics are kept (true_beta.f64) for a reference perplexity.
"""

import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "py"))
import corpus_files  # noqa: E402

VOCABULARY = 50_000
TOPICS = 100
ZIPF_EXPONENT = 1.0
TOPIC_SHAPE = 0.25
DOC_TOPIC_ALPHA = 0.1
MEAN_LENGTH = 150


def draw_topics(rng):
    base = 1.0 / np.arange(1, VOCABULARY + 1) ** ZIPF_EXPONENT
    beta = base * rng.gamma(TOPIC_SHAPE, 1.0, size=(TOPICS, VOCABULARY))
    return beta / beta.sum(axis=1, keepdims=True)


def draw_corpus(rng, beta, num_docs):
    lengths = 1 + rng.poisson(MEAN_LENGTH - 1, size=num_docs)
    theta = rng.dirichlet(np.full(TOPICS, DOC_TOPIC_ALPHA), size=num_docs)
    topic_counts = rng.multinomial(lengths, theta)  # num_docs x TOPICS
    docs, terms = [], []
    for k in range(TOPICS):
        n_k = topic_counts[:, k]
        total = int(n_k.sum())
        if total == 0:
            continue
        docs.append(np.repeat(np.arange(num_docs), n_k))
        cdf = np.cumsum(beta[k])
        terms.append(np.minimum(
            np.searchsorted(cdf, rng.random(total) * cdf[-1], side="right"),
            VOCABULARY - 1))
    docs = np.concatenate(docs)
    terms = np.concatenate(terms)
    return corpus_files.aggregate(docs, terms, np.ones(docs.size, np.int64),
                                  VOCABULARY)


def main(out_dir, tokens):
    seed = 7_000 + int(round(math.log10(tokens) * 10))
    rng = np.random.default_rng(seed)
    beta = draw_topics(rng)
    num_docs = int(math.ceil(tokens / MEAN_LENGTH / (1 - corpus_files.HELDOUT_FRACTION)))
    docs, terms, counts = draw_corpus(rng, beta, num_docs)
    meta = dict(
        name=os.path.basename(os.path.normpath(out_dir)),
        source="LDA generative model: %d topics, Zipf(%g) base vocabulary of "
        "%d terms, topic weights Gamma(%g), doc-topic Dirichlet(%g), mean "
        "length %d" % (TOPICS, ZIPF_EXPONENT, VOCABULARY, TOPIC_SHAPE,
                       DOC_TOPIC_ALPHA, MEAN_LENGTH),
        target_tokens=tokens,
        generator_seed=seed,
        true_topics=TOPICS,
    )
    meta = corpus_files.split_and_write(out_dir, docs, terms, counts,
                                        VOCABULARY, meta, seed + 1,
                                        true_beta=beta)
    print("%(name)s: %(num_docs)d documents, %(num_terms)d terms, "
          "%(tokens)d tokens, %(heldout_docs)d held out" % meta)


if __name__ == "__main__":
    main(sys.argv[1], int(float(sys.argv[2])))
