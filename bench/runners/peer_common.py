"""What the Python runners share: arguments, the timed call with the
machine's load meanwhile, the resident-set readings, the BLAS threads and
the output files."""

import argparse
import json
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "py"))
import corpus_files  # noqa: E402,F401  (re-exported for the runners)
import load  # noqa: E402


def parse_args(extra=()):
    """The fit settings every runner takes, plus (name, type, default)
    options of its own."""
    p = argparse.ArgumentParser()
    p.add_argument("--corpus", required=True)
    p.add_argument("--out", required=True)
    for name in ("topics", "passes", "batch", "max_iter", "seed"):
        p.add_argument("--" + name, type=int, required=True)
    for name in ("tau0", "kappa", "alpha", "eta", "threshold"):
        p.add_argument("--" + name, type=float, required=True)
    p.add_argument("--infer", type=int, default=0,
                   help="after the fit, time the tool's inference on the "
                   "whole held-out documents this many times")
    for name, kind, default in extra:
        p.add_argument("--" + name, type=kind, default=default)
    return p.parse_args()


def timed(fn, *args, **kwargs):
    """fn(...) on the monotonic clock, with this process's CPU time (its
    threads and reaped worker processes) and the cores other processes used
    meanwhile (bench/py/load.py). Returns (value, figures)."""
    before = load.snapshot()
    start = time.perf_counter()
    value = fn(*args, **kwargs)
    seconds = time.perf_counter() - start
    window = load.others(before, load.snapshot())
    window["seconds"] = seconds
    return value, window


def load_window_fields(prefix, window):
    return {prefix + "_seconds": window["seconds"],
            prefix + "_cpu_seconds": window["own_cpu_seconds"],
            prefix + "_others_cores": window["others_cores"],
            prefix + "_steal_cores": window["steal_cores"]}


def memory_status():
    """Resident set now and its high-water mark so far, in KiB."""
    fields = {}
    with open("/proc/self/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                fields[key] = int(value.split()[0])
    return fields["VmRSS"], fields["VmHWM"]


def blas_threads():
    """numpy's BLAS and its thread count as the environment leaves them.

    threadpoolctl names OpenBLAS, MKL and BLIS with their threads; it does
    not know the reference BLAS, which is single-threaded, so that one is
    found among the libraries this process mapped."""
    from threadpoolctl import threadpool_info
    blas = [i for i in threadpool_info() if i.get("user_api") == "blas"]
    if blas:
        return ", ".join("%s, %d threads" % (i["internal_api"],
                                             i["num_threads"]) for i in blas)
    with open("/proc/self/maps") as f:
        libs = sorted({os.path.basename(line.split()[-1]) for line in f
                       if "libblas" in line})
    return "%s (single-threaded)" % (", ".join(libs) or "unknown BLAS")


def write_result(out, tool, lambda_, fit, load_seconds, after_load,
                 version, **extra):
    """Write OUT.lambda.f64 (raw lambda, topics x terms, row-major float64)
    and OUT.json; `fit` is the timed() figures of the fit."""
    np.ascontiguousarray(lambda_, dtype="<f8").tofile(out + ".lambda.f64")
    result = dict(tool=tool, load_seconds=load_seconds,
                  rss_after_load_kb=after_load[0],
                  hwm_after_load_kb=after_load[1], topics=lambda_.shape[0],
                  terms=lambda_.shape[1], version=version, clock="monotonic",
                  blas=blas_threads(), **load_window_fields("fit", fit),
                  **extra)
    with open(out + ".json", "w") as f:
        json.dump(result, f)


def inference_triplets(corpus_dir):
    """The documents whose inference is timed: every text of the corpus,
    the training documents (train.i32) and then the whole held-out ones
    (heldout.i32, numbered on after them): (docs, terms, counts)."""
    train = corpus_files.read_triplets(os.path.join(corpus_dir, "train.i32"))
    held = corpus_files.read_triplets(os.path.join(corpus_dir,
                                                   "heldout.i32"))
    offset = int(train[0].max()) + 1
    return (np.concatenate([train[0], held[0] + offset]),
            np.concatenate([train[1], held[1]]),
            np.concatenate([train[2], held[2]]))


def time_calls(what, name, threads, reps, fn, *args):
    """Time fn(*args) `reps` times (an inference call on the corpus's
    texts): one record of the inference benchmark."""
    record = dict(what=what, name=name, threads=threads, seconds=[],
                  others_cores=[], steal_cores=[])
    for _ in range(reps):
        _, w = timed(fn, *args)
        record["seconds"].append(w["seconds"])
        record["others_cores"].append(w["others_cores"])
        record["steal_cores"].append(w["steal_cores"])
    return record
