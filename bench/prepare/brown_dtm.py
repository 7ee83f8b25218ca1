#!/usr/bin/python3
"""Prepare the package's own brown_dtm (500 Brown texts) for the inference
benchmark.

Usage: brown_dtm.py OUT_DIR LIB

Reads brown_dtm from the borvik.tane installed in the R library LIB (its
500 texts x 10,774 terms, as a user has them), and hands it to
corpus_files.split_and_write with 20% held out: 400 texts to fit, 100 whole
held-out texts to infer (heldout.i32) and their halves for the shared
evaluator.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "py"))
import corpus_files  # noqa: E402

SPLIT_SEED = 500  # fixed: every run sees the same split
HELDOUT_FRACTION = 0.2

EXPORT = """
args <- commandArgs(trailingOnly = TRUE)
library(borvik.tane, lib.loc = args[[1]])
m <- methods::as(brown_dtm, "TsparseMatrix")
con <- file(args[[2]], "wb")
for (v in list(m@i, m@j, as.integer(m@x))) {
  writeBin(as.integer(v), con, size = 4, endian = "little")
}
close(con)
cat(ncol(m), "\\n")
"""


def main(out_dir, lib):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "brown_dtm.i32")
        out = subprocess.run(["Rscript", "-e", EXPORT, lib, path],
                             capture_output=True, text=True, check=True)
        num_terms = int(out.stdout.split()[-1])
        docs, terms, counts = corpus_files.read_triplets(path)
    meta = corpus_files.split_and_write(
        out_dir, docs, terms, counts, num_terms,
        dict(source="borvik.tane's brown_dtm", texts=int(docs.max()) + 1),
        SPLIT_SEED, heldout_fraction=HELDOUT_FRACTION)
    print("brown-dtm: %d training texts, %d terms, %d held out"
          % (meta["num_docs"], meta["num_terms"], meta["heldout_docs"]))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
