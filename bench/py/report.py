"""Summaries and the Markdown tables of bench/README.md, built from the
per-corpus result files bench/results/<corpus>.csv."""

import csv
import json
import os
import statistics

TOOLS = ("ours", "sklearn", "gensim")
TOOL_NAMES = {"ours": "borvik.tane", "sklearn": "scikit-learn",
              "gensim": "gensim"}
CORPUS_ORDER = ("brown", "synth-1e5", "synth-1e6", "synth-1e7")

# Bytes per (document, term) entry and per document of the corpus hash map
# (an unordered_map of unordered_maps of int): a 16-byte node in a 32-byte
# heap chunk plus 8 to 16 bytes of bucket array per entry; per document a
# 72-byte outer node in an 80-byte chunk plus its buckets.
MAP_BYTES_PER_ENTRY = 48
MAP_BYTES_PER_DOC = 96
MIB = 2.0 ** 20


def read_rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def write_rows(path, rows, fields):
    tmp = path + ".tmp"
    with open(tmp, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=fields, extrasaction="ignore")
        w.writeheader()
        w.writerows(rows)
    os.replace(tmp, path)


def design_estimate_bytes(docs, nnz, topics, terms):
    """What the fit must hold: two copies of the corpus map, four
    topics x terms matrices and one documents x topics matrix."""
    corpus_map = nnz * MAP_BYTES_PER_ENTRY + docs * MAP_BYTES_PER_DOC
    return {
        "corpus_maps": 2 * corpus_map,
        "topic_term": 4 * topics * terms * 8,
        "doc_topic": docs * topics * 8,
        "total": 2 * corpus_map + 4 * topics * terms * 8 + docs * topics * 8,
    }


def _f(rows, key):
    return [float(r[key]) for r in rows if r.get(key) not in (None, "")]


def summarise(rows):
    """One summary per tool of one corpus's run rows."""
    runs = [r for r in rows if r["tool"] in TOOLS]
    refs = {r["tool"]: float(r["perplexity"]) for r in rows
            if r["tool"].startswith("reference")}
    out = {}
    for tool in TOOLS:
        tr = [r for r in runs if r["tool"] == tool]
        if not tr:
            continue
        fit = _f(tr, "fit_seconds")
        peak = _f(tr, "peak_rss_mb")
        after = _f(tr, "rss_after_load_mb")
        ppl = _f(tr, "perplexity")
        extra = _f(tr, "extra_seconds")
        tokens = float(tr[0]["tokens"])
        out[tool] = {
            "runs": len(fit),
            "fit_median": statistics.median(fit),
            "fit_min": min(fit),
            "fit_max": max(fit),
            "us_per_token": statistics.median(fit) / tokens * 1e6,
            "peak_median": statistics.median(peak),
            "after_load_median": statistics.median(after),
            "fit_memory_median": statistics.median(
                [p - a for p, a in zip(peak, after)]),
            "perplexity_median": statistics.median(ppl) if ppl else None,
            "perplexity_min": min(ppl) if ppl else None,
            "perplexity_max": max(ppl) if ppl else None,
            "extra_median": statistics.median(extra) if extra else None,
        }
    if "ours" in out:
        for tool, s in out.items():
            s["ratio_ours"] = out["ours"]["fit_median"] / s["fit_median"]
    return out, refs


def _corpus_files(results_dir):
    names = [f[:-4] for f in os.listdir(results_dir)
             if f.endswith(".csv") and f != "summary.csv"
             and not f.startswith("quick")]
    return sorted(names, key=lambda n: (CORPUS_ORDER.index(n)
                                        if n in CORPUS_ORDER else 99, n))


def summary_rows(results_dir, corpora=None):
    rows = []
    for corpus in corpora or _corpus_files(results_dir):
        runs = read_rows(os.path.join(results_dir, corpus + ".csv"))
        summ, refs = summarise(runs)
        first = next(r for r in runs if r["tool"] in TOOLS)
        est = design_estimate_bytes(int(first["docs"]), int(first["nnz"]),
                                    int(first["topics"]), int(first["terms"]))
        for tool, s in summ.items():
            row = {k: first[k] for k in ("docs", "terms", "nnz", "tokens",
                                         "topics", "passes", "batch",
                                         "commit", "started")}
            row.update(corpus=corpus, tool=tool, **s)
            row["reference_unigram"] = refs.get("reference-unigram")
            row["reference_true_topics"] = refs.get("reference-true-topics")
            for part in ("corpus_maps", "topic_term", "doc_topic", "total"):
                row["design_%s_mb" % part] = est[part] / MIB \
                    if tool == "ours" else None
            rows.append(row)
    return rows


def _num(x, digits=2):
    if x is None or x == "":
        return "-"
    x = float(x)
    if abs(x) >= 100:
        return "%.0f" % x
    return ("%." + str(digits) + "f") % x


def results_markdown(results_dir, runs_info):
    rows = summary_rows(results_dir)
    if not rows:
        return "No results yet: run `bench/run`.\n"
    lines = []
    lines.append("| corpus | docs | terms | tokens | K | tool | fit s, median "
                 "[min, max] | ours / tool | µs per token | peak RSS MiB | "
                 "RSS after load MiB | held-out perplexity, median [min, max] |")
    lines.append("|" + "---|" * 12)
    for r in rows:
        lines.append(
            "| %s | %s | %s | %s | %s | %s | %s [%s, %s] | %s | %s | %s | "
            "%s | %s [%s, %s] |" % (
                r["corpus"], r["docs"], r["terms"], r["tokens"], r["topics"],
                TOOL_NAMES[r["tool"]], _num(r["fit_median"]),
                _num(r["fit_min"]), _num(r["fit_max"]),
                "-" if r["tool"] == "ours" else _num(r["ratio_ours"], 3),
                _num(r["us_per_token"]),
                _num(r["peak_median"], 0), _num(r["after_load_median"], 0),
                _num(r["perplexity_median"], 1), _num(r["perplexity_min"], 1),
                _num(r["perplexity_max"], 1)))
    lines.append("")
    lines.append("Reference perplexities on the same held-out halves "
                 "(no fit): the training set's unigram frequencies and, for "
                 "synthetic corpora, the generating topics.")
    lines.append("")
    lines.append("| corpus | unigram | generating topics |")
    lines.append("|---|---|---|")
    seen = set()
    for r in rows:
        if r["corpus"] in seen:
            continue
        seen.add(r["corpus"])
        lines.append("| %s | %s | %s |" % (
            r["corpus"], _num(r["reference_unigram"], 1),
            _num(r["reference_true_topics"], 1)))

    extra = [r for r in rows if r["tool"] == "sklearn"
             and r["extra_median"] is not None]
    if extra:
        lines.append("")
        lines.append("scikit-learn's `fit()` would add a closing E-step over "
                     "the training set (median seconds, not in the times "
                     "above): " + ", ".join(
                         "%s %s s" % (r["corpus"], _num(r["extra_median"]))
                         for r in extra) + ".")

    lines.append("")
    lines.append("Memory of borvik.tane's fit against what the design must "
                 "hold (two copies of the corpus map at %d bytes per entry "
                 "and %d per document, four topics x terms matrices, one "
                 "documents x topics matrix, all doubles):"
                 % (MAP_BYTES_PER_ENTRY, MAP_BYTES_PER_DOC))
    lines.append("")
    lines.append("| corpus | 2 corpus maps MiB | 4 topics x terms MiB | "
                 "documents x topics MiB | design estimate MiB | peak RSS MiB "
                 "| RSS after load MiB | peak - after load MiB |")
    lines.append("|---|---|---|---|---|---|---|---|")
    for r in rows:
        if r["tool"] != "ours":
            continue
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            r["corpus"], _num(r["design_corpus_maps_mb"], 1),
            _num(r["design_topic_term_mb"], 1),
            _num(r["design_doc_topic_mb"], 1),
            _num(r["design_total_mb"], 1),
            _num(r["peak_median"], 0), _num(r["after_load_median"], 0),
            _num(r["fit_memory_median"], 0)))

    synth = [r for r in rows if r["corpus"].startswith("synth-")]
    if synth:
        sizes = sorted({r["corpus"] for r in synth},
                       key=lambda c: float(c.split("-")[1]))
        lines.append("")
        lines.append("Time per token (µs per training token for the whole "
                     "fit) as the synthetic corpus grows, and its growth "
                     "from the smallest to the largest size:")
        lines.append("")
        lines.append("| tool | " + " | ".join(sizes) + " | growth |")
        lines.append("|---|" + "---|" * (len(sizes) + 1))
        for tool in TOOLS:
            per = {r["corpus"]: r["us_per_token"] for r in synth
                   if r["tool"] == tool}
            if not per:
                continue
            cells = [_num(per.get(s)) for s in sizes]
            growth = "-"
            have = [s for s in sizes if s in per]
            if len(have) > 1:
                growth = "x%.2f" % (per[have[-1]] / per[have[0]])
            lines.append("| %s | %s | %s |" % (TOOL_NAMES[tool],
                                               " | ".join(cells), growth))

    lines.append("")
    lines.append("When and how each corpus was measured:")
    lines.append("")
    lines.append("| corpus | started | package commit | runs per tool | "
                 "wall time of the corpus's runs |")
    lines.append("|---|---|---|---|---|")
    for corpus in [c for c in dict.fromkeys(r["corpus"] for r in rows)]:
        info = runs_info.get(corpus, {})
        first = next(r for r in rows if r["corpus"] == corpus)
        lines.append("| %s | %s | %s | %s | %s |" % (
            corpus, first["started"], first["commit"],
            first["runs"], ("%.1f min" % (info["wall_seconds"] / 60))
            if "wall_seconds" in info else "-"))
    return "\n".join(lines) + "\n"


def machine_markdown(machine):
    keys = [("cpu", "CPU (/proc/cpuinfo model name)"), ("cpu_mhz", "CPU MHz"),
            ("cache", "cache size (per /proc/cpuinfo)"), ("cores", "cores"),
            ("memory_gib", "memory GiB"), ("os", "OS"), ("kernel", "kernel"),
            ("r", "R"), ("r_blas", "R's BLAS"), ("r_lapack", "R's LAPACK"),
            ("rcpparmadillo", "RcppArmadillo"), ("compiler", "compiler"),
            ("r_cxxflags", "package build flags (R's CXXFLAGS)"),
            ("python", "Python"), ("numpy", "numpy"), ("scipy", "scipy"),
            ("numpy_blas", "numpy/scipy BLAS"), ("sklearn", "scikit-learn"),
            ("gensim", "gensim"), ("threads", "thread settings")]
    lines = ["| | |", "|---|---|"]
    for key, label in keys:
        lines.append("| %s | %s |" % (label, str(machine.get(key, "?"))
                                      .replace("|", "/")))
    return "\n".join(lines) + "\n"


def splice(text, marker, body):
    begin = "<!-- %s:begin -->" % marker
    end = "<!-- %s:end -->" % marker
    a, b = text.index(begin) + len(begin), text.index(end)
    return text[:a] + "\n" + body + text[b:]


def update_readme(readme, results_dir):
    with open(os.path.join(results_dir, "runs.json")) as f:
        info = json.load(f)
    with open(readme) as f:
        text = f.read()
    text = splice(text, "bench-results",
                  results_markdown(results_dir, info.get("corpora", {})))
    text = splice(text, "bench-machine", machine_markdown(info["machine"]))
    with open(readme, "w") as f:
        f.write(text)
