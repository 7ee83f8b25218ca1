#!/usr/bin/python3
"""Summarise `perf script` output of a profiled fit: where the time goes.

Usage: perf script -F comm,ip,sym,dso | profile_summary.py [--markdown]

Every sample of the R process is put in one phase of the fit, by the
engine functions on its call chain (inlined frames included), and in one
kind of work, by its innermost frames. The tables are shares of all samples
inside the registered routine (the fit), with cpu-clock samples taken at a
fixed rate, so shares are shares of time.

The function-name patterns below follow the package's sources; when a
function is renamed or split, update them (an unmatched sample still shows,
under "rest").
"""

import collections
import re
import sys

# Inside the fit: under one of the package's native entry points, or in the
# engine itself (worker threads start below the entry point's frame).
IN_FIT = re.compile(r"_borvik_tane_|lda_online_cpp|LDA_State::")

# Phases, by priority: the first pattern that any frame of the chain
# matches decides.
PHASES = [
    ("initialisation", re.compile(r"LDA_State::LDA_State")),
    # The refresh of E[log beta] and exp E[log beta], whole rows after a
    # blend or single columns when a document first needs them.
    ("topics x terms refresh", re.compile(r"refresh_expectations|"
                                          r"expectation_column|refresh")),
    ("blend of lambda", re.compile(r"blend")),
    ("per-document loop", re.compile(r"fit_document|document_kernel|"
                                     r"local_step|e_step")),
    ("minibatch set-up", re.compile(r"update_minibatch")),
    ("schedule", re.compile(r"fit_model|shuffle")),
    ("corpus intake and result", re.compile(r"lda_online_cpp|"
                                            r"_borvik_tane_")),
]

# Kinds of work, by priority over the innermost frames up to (not beyond)
# the first frame that names a phase function.
PRODUCT = re.compile(r"phi_norm|topic_sums|add_statistics|sstats|gemv|gemm|"
                     r"\bddot|daxpy|dot_product|outer|matvec|kernel")
KINDS = [
    ("digamma", lambda f, d: "digamma" in f),
    ("exp", lambda f, d: re.search(r"(^|[_:])exp(_\w*|f|l|1)?$", f)
     is not None),
    ("products (BLAS or loops)", lambda f, d: "libblas" in d or
     PRODUCT.search(f) is not None),
    ("hash maps", lambda f, d: "_Hashtable" in f or "unordered_map" in f
     or "_Map_base" in f),
    ("memory: malloc, copy, zeroing, page faults",
     lambda f, d: re.search(r"malloc|free|memcpy|memmove|memset|"
                            r"_int_|arrayops::copy|fill|zeros", f) is not None
     or "kernel" in d),
]
PHASE_FUNCTION = re.compile("|".join(p.pattern for _, p in PHASES))


def samples(stream):
    comm, frames = None, []
    for line in stream:
        if not line.strip():
            if comm is not None:
                yield comm, frames
            comm, frames = None, []
        elif not line.startswith(("\t", " ")):
            comm = line.split()[0]
        else:
            m = re.match(r"\s*[0-9a-f]+\s+(.*?)\s+\(([^()]*)\)\s*$", line)
            if m:
                frames.append((m.group(1), m.group(2)))
    if comm is not None:
        yield comm, frames


def resolve_dsos(frames):
    """Inlined frames carry "(inlined)"; give them the library of the next
    real frame, which is the function they were inlined into."""
    out, pending = [], []
    for sym, dso in frames:
        pending.append(sym)
        if dso != "inlined":
            out.extend((s, dso) for s in pending)
            pending = []
    out.extend((s, "?") for s in pending)
    return out


def classify(frames):
    phase = "rest"
    for name, pattern in PHASES:
        if any(pattern.search(sym) for sym, _ in frames):
            phase = name
            break
    kind = None
    for sym, dso in frames:
        for name, test in KINDS:
            if test(sym, dso):
                kind = name
                break
        if kind or PHASE_FUNCTION.search(sym):
            break
    if kind is None:
        kind = "rest"
    leaf = frames[0][0] if frames else "?"
    return phase, kind, re.sub(r"\(.*", "", leaf)[:90]


def summarise(stream):
    table = collections.Counter()
    leaves = collections.Counter()
    total = outside = 0
    for comm, frames in samples(stream):
        if comm != "R":
            continue
        total += 1
        frames = resolve_dsos(frames)
        if not any(IN_FIT.search(sym) for sym, _ in frames):
            outside += 1
            continue
        phase, kind, leaf = classify(frames)
        table[(phase, kind)] += 1
        leaves[(leaf, phase)] += 1
    return table, leaves, total, outside


def pct(n, d):
    return "%.1f" % (100.0 * n / d) if d else "-"


def render(table, leaves, total, outside):
    fit = sum(table.values())
    phases = [p for p, _ in PHASES] + ["rest"]
    kinds = [k for k, _ in KINDS] + ["rest"]
    phases = [p for p in phases if any(table[(p, k)] for k in kinds)]
    lines = []
    lines.append("Samples: %d of the R process, %d (%.1f%%) inside the fit "
                 "(the .Call), %d outside it (R start-up, loading, writing)."
                 % (total, fit, 100.0 * fit / max(total, 1), outside))
    lines.append("")

    per_doc_digamma = table[("per-document loop", "digamma")]
    refresh = sum(table[("topics x terms refresh", k)] for k in kinds) + \
        sum(table[("blend of lambda", k)] for k in kinds)
    products = sum(table[(p, "products (BLAS or loops)")] for p in phases)
    rest = fit - per_doc_digamma - refresh - products
    lines.append("Headline (share of the fit's time):")
    lines.append("")
    lines.append("| where | share % |")
    lines.append("|---|---|")
    lines.append("| digamma in the per-document loop | %s |"
                 % pct(per_doc_digamma, fit))
    lines.append("| topics x terms refresh and blend (digamma, exp, loops) | "
                 "%s |" % pct(refresh, fit))
    lines.append("| products, outside the refresh (BLAS or loops) | %s |"
                 % pct(products - sum(table[(p, "products (BLAS or loops)")]
                                      for p in ("topics x terms refresh",
                                                "blend of lambda")), fit))
    lines.append("| the rest | %s |" % pct(
        rest + sum(table[(p, "products (BLAS or loops)")]
                   for p in ("topics x terms refresh", "blend of lambda")),
        fit))
    lines.append("")
    lines.append("Phase x kind of work (% of the fit's samples):")
    lines.append("")
    lines.append("| phase | " + " | ".join(kinds) + " | all |")
    lines.append("|---|" + "---|" * (len(kinds) + 1))
    for p in phases:
        row = [pct(table[(p, k)], fit) for k in kinds]
        lines.append("| %s | %s | %s |" % (
            p, " | ".join(row), pct(sum(table[(p, k)] for k in kinds), fit)))
    lines.append("| all | %s | 100.0 |" % " | ".join(
        pct(sum(table[(p, k)] for p in phases), fit) for k in kinds))
    lines.append("")
    lines.append("Innermost functions (inlined ones resolved), top 20:")
    lines.append("")
    lines.append("| function | phase | % of fit |")
    lines.append("|---|---|---|")
    for (leaf, phase), n in leaves.most_common(20):
        lines.append("| `%s` | %s | %s |" % (leaf.replace("|", "/"), phase,
                                             pct(n, fit)))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.stdout.write(render(*summarise(sys.stdin)))
