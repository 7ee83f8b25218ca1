"""What the two Python runners share: arguments, the monotonic clock, the
resident-set readings and the output files."""

import argparse
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "py"))
import corpus_files  # noqa: E402,F401  (re-exported for the runners)


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--corpus", required=True)
    p.add_argument("--out", required=True)
    for name in ("topics", "passes", "batch", "max_iter", "seed"):
        p.add_argument("--" + name, type=int, required=True)
    for name in ("tau0", "kappa", "alpha", "eta", "threshold"):
        p.add_argument("--" + name, type=float, required=True)
    return p.parse_args()


def memory_status():
    """Resident set now and its high-water mark so far, in KiB."""
    fields = {}
    with open("/proc/self/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                fields[key] = int(value.split()[0])
    return fields["VmRSS"], fields["VmHWM"]


def write_result(out, tool, lambda_, fit_seconds, load_seconds, after_load,
                 version, **extra):
    """Write OUT.lambda.f64 (raw lambda, topics x terms, row-major float64)
    and OUT.json."""
    np.ascontiguousarray(lambda_, dtype="<f8").tofile(out + ".lambda.f64")
    result = dict(tool=tool, fit_seconds=fit_seconds,
                  load_seconds=load_seconds, rss_after_load_kb=after_load[0],
                  hwm_after_load_kb=after_load[1], topics=lambda_.shape[0],
                  terms=lambda_.shape[1], version=version, clock="monotonic",
                  **extra)
    with open(out + ".json", "w") as f:
        json.dump(result, f)
