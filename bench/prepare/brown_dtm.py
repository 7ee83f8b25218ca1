#!/usr/bin/python3
"""Prepare the Brown corpus's 500 texts, from the package's own data, for
the inference benchmark.

Usage: brown_dtm.py OUT_DIR LIB

Reads brown_dtm from the borvik.tane installed in the R library LIB, as a
user has it; where the package cuts the texts into passages (brown_dtm's
rows, with brown_text naming the text of each), the passages of each text
are added up into the whole text. Hands the 500 texts to
corpus_files.split_and_write with 20% held out: 400 texts to fit, 100 whole
held-out texts (heldout.i32) and their halves for the shared evaluator.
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
suppressMessages(library(borvik.tane, lib.loc = args[[1]]))
m <- brown_dtm
passages <- exists("brown_text")
if (passages) {
  m <- Matrix::fac2sparse(brown_text) %*% m
}
m <- methods::as(methods::as(m, "CsparseMatrix"), "TsparseMatrix")
con <- file(args[[2]], "wb")
for (v in list(m@i, m@j, as.integer(m@x))) {
  writeBin(as.integer(v), con, size = 4, endian = "little")
}
close(con)
cat(ncol(m), if (passages) "passages" else "texts", "\\n")
"""


def main(out_dir, lib):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "brown_dtm.i32")
        out = subprocess.run(["Rscript", "-e", EXPORT, lib, path],
                             capture_output=True, text=True, check=True)
        num_terms, rows = out.stdout.split()[-2:]
        num_terms = int(num_terms)
        docs, terms, counts = corpus_files.read_triplets(path)
    meta = corpus_files.split_and_write(
        out_dir, docs, terms, counts, num_terms,
        dict(source="borvik.tane's brown_dtm" + (
            ", its passages added up by brown_text" if rows == "passages"
            else ""), texts=int(docs.max()) + 1),
        SPLIT_SEED, heldout_fraction=HELDOUT_FRACTION)
    print("brown-dtm: %d training texts, %d terms, %d held out"
          % (meta["num_docs"], meta["num_terms"], meta["heldout_docs"]))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
