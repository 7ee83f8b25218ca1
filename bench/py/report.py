"""Summaries, the Markdown tables of bench/README.md, the speed-up plot and
the speed claim of the top-level README.md, all built from the result files
bench/results/<corpus>.csv (one row per run), <corpus>-rerun.csv (the
stability rerun) and inference.csv.

The rules the tables follow:
  * Medians and spreads use the runs during which no other process used
    cores ("quiet"); a setting with no quiet run uses all its runs, and
    the table says how many rounds were quiet.
  * A ratio is taken round by round between two runs of the same round
    (neighbours in time, same seed), then summarised as the median and
    [min, max] over the rounds.
  * A peer setting is comparable when its median held-out perplexity is
    within 5% of borvik.tane's; headline ratios are taken only against
    comparable settings. A setting that makes fewer topic updates than
    the others is marked.
  * The README's claim quotes only ratios taken over at least 5 rounds
    whose two runs were both quiet.
"""

import csv
import json
import math
import os
import statistics
import subprocess

CORPUS_ORDER = ("brown", "synth-1e5", "synth-1e6", "synth-1e7")
CORPUS_NAMES = {"brown": "Brown", "synth-1e5": "10^5 synthetic words",
                "synth-1e6": "10^6 synthetic words",
                "synth-1e7": "10^7 synthetic words"}
SINGLE_PEERS = ("sklearn", "gensim")
MACHINE_PEERS = ("sklearn-all", "gensim-multicore")
PEER_NAMES = {"sklearn": "scikit-learn", "gensim": "gensim"}
COMPARABLE = 0.05  # relative distance of median perplexities
STABLE = 0.10  # largest move of a median ratio between two reruns
MIN_ROUNDS = 5  # rounds of a ratio before the README quotes it
BENCH = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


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


def median(values):
    return statistics.median(values)


def _float(r, key):
    v = r.get(key)
    return None if v in (None, "") else float(v)


def label(config, rows=None):
    """What a user would call the setting."""
    if config.startswith("ours-t"):
        n = int(config[6:])
        return "borvik.tane, %d thread%s" % (n, "" if n == 1 else "s")
    workers = ""
    if config == "gensim-multicore" and rows:
        workers = " = %s" % next(r["threads"] for r in rows
                                 if r["config"] == config)
    return {"sklearn": "scikit-learn, n_jobs = 1",
            "sklearn-all": "scikit-learn, n_jobs = -1",
            "gensim": "gensim LdaModel",
            "gensim-multicore": "gensim LdaMulticore, workers" + workers
            }.get(config, config)


def is_quiet(r):
    """busy is 0 or 1; empty where a run recorded no load figures."""
    return r.get("busy") in ("0", "", None)


def _ceil(x, digits=2):
    """Rounded up: a ratio ours / peer, rounded in our disfavour."""
    f = 10 ** digits
    return math.ceil(x * f - 1e-9) / f


def _num(x, digits=2):
    if x is None or x == "":
        return "-"
    x = float(x)
    if abs(x) >= 100:
        return "%.0f" % x
    return "%.*f" % (digits, x)


def _plural(n, word):
    return "%d %s%s" % (n, word, "" if n == 1 else "s")


def _spread(s, digits=2):
    if s is None:
        return "-"
    return "%s [%s, %s]" % (_num(s["median"], digits), _num(s["min"], digits),
                            _num(s["max"], digits))


def _stats(values):
    if not values:
        return None
    return dict(median=median(values), min=min(values), max=max(values),
                n=len(values))


def _pair_stats(pairs):
    """Ratios of ((seconds, quiet), (seconds, quiet)) pairs of the same
    round: over the pairs of two quiet runs where there are any (quiet =
    True), else over all pairs (quiet = False)."""
    quiet = [x[0] / y[0] for x, y in pairs if x[1] and y[1]]
    s = _stats(quiet or [x[0] / y[0] for x, y in pairs])
    if s:
        s["quiet"] = bool(quiet)
    return s


def quotable(s):
    """Whether the README may quote a ratio: over at least MIN_ROUNDS
    pairs of quiet runs."""
    return bool(s) and s["quiet"] and s["n"] >= MIN_ROUNDS


class Corpus:
    """One corpus's runs, summarised."""

    def __init__(self, rows):
        self.rows = [r for r in rows if r["tool"] != "reference"]
        self.refs = {r["config"]: float(r["perplexity"]) for r in rows
                     if r["tool"] == "reference"}
        self.name = self.rows[0]["corpus"]
        self.first = self.rows[0]
        self.configs = list(dict.fromkeys(
            sorted((r["config"] for r in self.rows), key=_config_order)))
        self.runs = {c: [r for r in self.rows if r["config"] == c]
                     for c in self.configs}
        self.load_recorded = any(r.get("busy") not in (None, "")
                                 for r in self.rows)
        self.summary = {c: self._summarise(c) for c in self.configs}
        ours = [c for c in self.configs if c.startswith("ours-t")]
        self.base = "ours-t1" if "ours-t1" in self.configs else None
        self.full = max(ours, key=lambda c: int(c[6:])) if ours else None
        if self.full == self.base:
            self.full = None
        most = max(s["updates"] for s in self.summary.values())
        base_ppl = self.summary[self.base]["perplexity"]["median"] \
            if self.base else None
        for c, s in self.summary.items():
            s["fewer_updates"] = s["updates"] < most
            s["comparable"] = base_ppl is not None and abs(
                s["perplexity"]["median"] / base_ppl - 1) <= COMPARABLE

    def _summarise(self, config):
        runs = self.runs[config]
        quiet = [r for r in runs if is_quiet(r)] or runs

        def stat(key, pool=quiet):
            return _stats([v for v in (_float(r, key) for r in pool)
                           if v is not None])

        return dict(
            rounds=len(runs), quiet=sum(is_quiet(r) for r in runs),
            repeated=sum(int(r.get("attempts") or 1) > 1 for r in runs),
            fit=stat("fit_seconds"), perplexity=stat("perplexity", runs),
            updates=int(median([int(r["updates"]) for r in runs])),
            memory=stat("tree_peak_rss_mb") or stat("peak_rss_mb"),
            extra=stat("extra_seconds"),
            lambda_draws=stat("lambda_draws_seconds"),
            document_draws=stat("document_draws_seconds"),
            identical=[r.get("same_as_1_thread") for r in runs],
            threads=runs[0].get("threads") or "1",
            blas=runs[0].get("blas", ""))

    def ratio(self, a, b):
        """Round-by-round fit time of a over that of b, both quiet where
        such pairs exist."""
        ta = {r["round"]: (float(r["fit_seconds"]), is_quiet(r))
              for r in self.runs.get(a, [])}
        pairs = [(ta[r["round"]], (float(r["fit_seconds"]), is_quiet(r)))
                 for r in self.runs.get(b, []) if r["round"] in ta]
        return _pair_stats(pairs)

    def fastest_comparable(self, candidates):
        ok = [c for c in candidates
              if c in self.summary and self.summary[c]["comparable"]]
        return min(ok, key=lambda c: self.summary[c]["fit"]["median"]) \
            if ok else None

    def headlines(self):
        """The headline ratios: (key, ours setting, peer setting, stats)."""
        out = []
        if not self.base:
            return out
        for p in SINGLE_PEERS:
            if p in self.summary and self.summary[p]["comparable"]:
                out.append(("single/" + p, self.base, p,
                            self.ratio(self.base, p)))
        if self.full:
            q = self.fastest_comparable(SINGLE_PEERS + MACHINE_PEERS)
            if q:
                out.append(("full/fastest", self.full, q,
                            self.ratio(self.full, q)))
            m = self.fastest_comparable(MACHINE_PEERS)
            if m:
                out.append(("full/machine", self.full, m,
                            self.ratio(self.full, m)))
        return out


def _config_order(c):
    if c.startswith("ours-t"):
        return (0, int(c[6:]))
    order = ("sklearn", "sklearn-all", "gensim", "gensim-multicore")
    return (1, order.index(c) if c in order else 99)


def headline_configs(rows):
    """The settings behind a corpus's headline ratios (what the stability
    rerun repeats)."""
    c = Corpus(rows)
    names = [x for h in c.headlines() for x in h[1:3]]
    if c.base:
        names.append(c.base)
    return list(dict.fromkeys(names))


def stability_moves(main_rows, rerun_rows):
    """How far each headline median ratio moved in the rerun, relatively."""
    a, b = Corpus(main_rows), Corpus(rerun_rows)
    moves = {}
    for key, x, y, s in a.headlines():
        t = b.ratio(x, y)
        if s and t:
            moves["%s/%s" % (x, y)] = abs(t["median"] / s["median"] - 1)
    return moves


def load_corpora(results_dir):
    out = []
    for name in CORPUS_ORDER:
        path = os.path.join(results_dir, name + ".csv")
        if os.path.exists(path):
            rows = read_rows(path)
            if any(r["tool"] != "reference" for r in rows):
                out.append(Corpus(rows))
    return out


def reruns(results_dir):
    out = {}
    for name in CORPUS_ORDER:
        main = os.path.join(results_dir, name + ".csv")
        rerun = os.path.join(results_dir, name + "-rerun.csv")
        if os.path.exists(main) and os.path.exists(rerun):
            out[name] = (stability_moves(read_rows(main), read_rows(rerun)),
                         Corpus(read_rows(rerun)))
    return out


# ---------------------------------------------------------------- tables

def corpus_table(c):
    s0 = c.summary
    full = c.full
    head = ["setting", "threads; BLAS", "topic updates",
            "fit s, median [min, max]",
            "borvik.tane 1 thread / this, median [min, max]"]
    if full:
        head.append("%s / this" % label(full))
    head += ["held-out perplexity, median [min, max]",
             "within 5% of borvik.tane's", "peak memory MiB", "quiet rounds"]
    lines = ["**%s** (%s documents, %s terms, %s tokens, K = %s; %s)"
             % (c.name, c.first["docs"], c.first["terms"], c.first["tokens"],
                c.first["topics"],
                _plural(max(s["rounds"] for s in s0.values()), "round")),
             "", "| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for cfg in c.configs:
        s = s0[cfg]
        cells = [label(cfg, c.rows), "%s; %s" % (s["threads"], s["blas"]),
                 "%d%s" % (s["updates"], " †" if s["fewer_updates"] else ""),
                 _spread(s["fit"]),
                 "-" if cfg == c.base else _spread(c.ratio(c.base, cfg), 3)]
        if full:
            cells.append("-" if cfg == full else
                         _spread(c.ratio(full, cfg), 3))
        cells += [_spread(s["perplexity"], 0),
                  "-" if cfg == c.base else
                  ("yes" if s["comparable"] else "**no**"),
                  _num(s["memory"]["median"], 0) if s["memory"] else "-",
                  _quiet_cell(s, c.load_recorded)]
        lines.append("| " + " | ".join(cells) + " |")
    notes = []
    if any(s["fewer_updates"] for s in s0.values()):
        most = max(s["updates"] for s in s0.values())
        notes.append("† fewer topic updates than the other settings (%d): "
                     "each update averages more documents, so the same "
                     "passes move the topics less; read its perplexity "
                     "before its time." % most)
    missing = [_short_label(p, c.rows) for p in (
        "sklearn", "sklearn-all", "gensim", "gensim-multicore")
        if p not in s0]
    if missing:
        notes.append("Not run in these rounds: %s." % ", ".join(missing))
    if not c.load_recorded:
        notes.append("These runs recorded no load figures (they predate "
                     "the load check): all their rounds count as quiet.")
    for note in notes:
        lines += ["", note]
    return "\n".join(lines) + "\n"


def _quiet_cell(s, recorded):
    if not recorded:
        return "%d (load not recorded)" % s["rounds"]
    cell = "%d/%d" % (s["quiet"], s["rounds"])
    if s["repeated"]:
        cell += " (%d run again)" % s["repeated"]
    return cell


def headline_table(corpora, moves):
    lines = ["| corpus | rounds | borvik.tane, 1 thread / scikit-learn "
             "(n_jobs = 1) | borvik.tane, 1 thread / gensim (LdaModel) | "
             "borvik.tane, all cores / the fastest peer setting of "
             "comparable perplexity | borvik.tane, all cores / the faster "
             "full-machine peer form of comparable perplexity | moved in "
             "the rerun (largest) |",
             "|---|---|---|---|---|---|---|"]
    short = False
    for c in corpora:
        h = {k: (x, y, s) for k, x, y, s in c.headlines()}

        def cell(key):
            nonlocal short
            if key not in h:
                if key.startswith("single/") and key[7:] in c.summary:
                    return "not comparable"
                if key == "full/machine" and c.full and any(
                        m in c.summary for m in MACHINE_PEERS):
                    return "not comparable"
                return "-"
            x, y, s = h[key]
            text = _spread(s, 3)
            if not quotable(s):
                text += " ‡"
                short = True
            return text + (" (%s)" % label(y, c.rows)
                           if key.startswith("full") else "")

        m = moves.get(c.name, ({}, None))[0]
        moved = ("%.1f%%%s" % (100 * max(m.values()),
                               "" if max(m.values()) < STABLE else
                               " **needs more rounds**")) if m else "-"
        rounds = c.summary[c.base]["rounds"] if c.base else "-"
        lines.append("| %s | %s | %s | %s | %s | %s | %s |" % (
            c.name, rounds, cell("single/sklearn"), cell("single/gensim"),
            cell("full/fastest"), cell("full/machine"), moved))
    if short:
        lines += ["", "‡ over fewer than %d pairs of quiet runs: not "
                  "quoted in the README." % MIN_ROUNDS]
    return "\n".join(lines) + "\n"


def speedup_rows(corpora):
    rows = []
    for c in corpora:
        ours = [x for x in c.configs if x.startswith("ours-t")]
        if len(ours) < 3 or not c.base:
            continue
        for cfg in ours:
            s = c.summary[cfg]
            inv = c.ratio(c.base, cfg)  # t1 / tn per round: the speed-up
            same = [v for v in s["identical"] if v not in ("", None)]
            rows.append(dict(corpus=c.name, topics=c.first["topics"],
                             threads=int(cfg[6:]),
                             seconds=s["fit"]["median"],
                             speedup=inv["median"], speedup_min=inv["min"],
                             speedup_max=inv["max"],
                             identical="%d/%d" % (sum(v == "1" for v in same),
                                                  len(same)),
                             perplexity=s["perplexity"]["median"]))
    return rows


def speedup_table(rows):
    lines = ["| corpus | K | threads | fit s, median | speed-up over 1 "
             "thread, median [min, max] | per thread | fits identical to "
             "the 1-thread fit of their round | held-out perplexity |",
             "|---|---|---|---|---|---|---|---|"]
    for r in rows:
        lines.append("| %s | %s | %d | %s | %s [%s, %s] | %.2f | %s | %s |"
                     % (r["corpus"], r["topics"], r["threads"],
                        _num(r["seconds"]), _num(r["speedup"]),
                        _num(r["speedup_min"]), _num(r["speedup_max"]),
                        r["speedup"] / r["threads"], r["identical"],
                        _num(r["perplexity"], 0)))
    return "\n".join(lines) + "\n"


def serial_table(corpora):
    """Where the time that more threads do not shorten goes: the serial
    part fitted to the thread sweep, t(n) = serial + parallel / n, beside
    R's gamma draws timed on their own. The documents' start values are
    drawn while the other threads refresh the expectations, so they are
    shown but not counted in the serial part."""
    lines = ["| corpus | 1 thread s | all cores s | serial part s (fit "
             "of t(n) = serial + parallel / n) | its share of the 1-thread "
             "time | R's gamma draws for the initial lambda s | R's gamma "
             "draws for the documents' start values s (beside the "
             "refresh) | rest of the serial part s |",
             "|---|---|---|---|---|---|---|---|"]
    for c in corpora:
        ours = [x for x in c.configs if x.startswith("ours-t")]
        if len(ours) < 3 or not c.base:
            continue
        xs = [1.0 / int(x[6:]) for x in ours]
        ys = [c.summary[x]["fit"]["median"] for x in ours]
        mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
        slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / \
            sum((x - mx) ** 2 for x in xs)
        serial = max(0.0, my - slope * mx)
        base = c.summary[c.base]
        lam = base["lambda_draws"]["median"] if base["lambda_draws"] else None
        doc = base["document_draws"]["median"] \
            if base["document_draws"] else None
        rest = serial - lam if lam is not None else None
        lines.append("| %s | %s | %s | %s | %.0f%% | %s | %s | %s |" % (
            c.name, _num(ys[0]), _num(ys[-1]), _num(serial),
            100 * serial / ys[0], _num(lam, 3), _num(doc, 3),
            _num(rest, 3)))
    return "\n".join(lines) + "\n" if len(lines) > 2 else \
        "No thread sweep in the results yet.\n"


def reference_table(corpora):
    lines = ["| corpus | unigram | generating topics |", "|---|---|---|"]
    for c in corpora:
        lines.append("| %s | %s | %s |" % (
            c.name, _num(c.refs.get("reference-unigram"), 0),
            _num(c.refs.get("reference-true-topics"), 0)))
    return "\n".join(lines) + "\n"


def measured_table(corpora, info):
    lines = ["| corpus | started | package commit | rounds | runs flagged "
             "busy | runs repeated for load | rounds added after the rerun "
             "| wall time |", "|---|---|---|---|---|---|---|---|"]
    for c in corpora:
        i = info.get("corpora", {}).get(c.name, {})
        flagged = sum(not is_quiet(r) for r in c.rows)
        repeated = sum(int(r.get("attempts") or 1) > 1 for r in c.rows)
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            c.name, c.first["started"], c.first["commit"],
            max(s["rounds"] for s in c.summary.values()),
            flagged if c.load_recorded else "not recorded",
            repeated if c.load_recorded else "-", i.get("topups", 0),
            ("%.1f min" % (i["wall_seconds"] / 60))
            if "wall_seconds" in i else "-"))
    return "\n".join(lines) + "\n"


# ------------------------------------------------------- inference tables

def inference_summary(rows):
    """Per (what, tool, name, threads): the seconds over the rounds; and
    the ratios of ours at 1 thread and at the most threads to every row of
    the same function kind, round by round."""
    keys = list(dict.fromkeys((r["what"], r["tool"], r["name"],
                               int(r["threads"])) for r in rows))
    by = {k: [r for r in rows if (r["what"], r["tool"], r["name"],
                                   int(r["threads"])) == k] for k in keys}
    out = []
    for k in keys:
        runs = by[k]
        quiet = [r for r in runs if is_quiet(r)] or runs
        out.append(dict(key=k, runs=runs, quiet=quiet,
                        seconds=_stats([float(r["seconds"]) for r in quiet]),
                        fit=_stats([float(r["fit_seconds"]) for r in runs]),
                        perplexity=_stats([float(r["perplexity"])
                                           for r in runs]),
                        blas=runs[0]["blas"]))
    return out, by


def inference_ratio(by, a, b):
    ta = {r["round"]: (float(r["seconds"]), is_quiet(r)) for r in by[a]}
    pairs = [(ta[r["round"]], (float(r["seconds"]), is_quiet(r)))
             for r in by[b] if r["round"] in ta]
    return _pair_stats(pairs)


def _ours_keys(by, what):
    ours = sorted((k for k in by if k[0] == what and k[1] == "ours"),
                  key=lambda k: k[3])
    return (ours[0] if ours else None,
            ours[-1] if len(ours) > 1 else None)


def inference_table(rows):
    summary, by = inference_summary(rows)
    most = max(int(r["threads"]) for r in rows if r["tool"] == "ours")
    head = ["function", "tool and call", "threads", "seconds, median "
            "[min, max]", "borvik.tane 1 thread / this"]
    if most > 1:
        head.append("borvik.tane %d threads / this" % most)
    head += ["fit s (its own fit)", "held-out perplexity of the fit",
             "quiet rounds"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    names = {"sklearn": "scikit-learn", "gensim": "gensim",
             "ours": "borvik.tane"}
    for s in summary:
        what, tool, name, threads = s["key"]
        one, full = _ours_keys(by, what)
        cells = [what, "%s %s" % (names[tool], name), str(threads),
                 _spread(s["seconds"], 3),
                 "-" if s["key"] == one else
                 _spread(inference_ratio(by, one, s["key"]), 3)]
        if most > 1:
            cells.append("-" if s["key"] == full or not full else
                         _spread(inference_ratio(by, full, s["key"]), 3))
        cells += [_spread(s["fit"]), _spread(s["perplexity"], 0),
                  "%d/%d" % (len([r for r in s["runs"] if is_quiet(r)]),
                             len(s["runs"]))]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines) + "\n"


def inference_headline(rows):
    """(text, ratios) for the claim: ours against scikit-learn's transform
    at one job, single-threaded and at the most threads."""
    _, by = inference_summary(rows)
    transform = ("predict", "sklearn", "transform", 1)
    if transform not in by:
        return {}
    out = {}
    for what in ("predict", "perplexity"):
        one, full = _ours_keys(by, what)
        if one:
            out[(what, 1)] = inference_ratio(by, one, transform)
        if full:
            out[(what, full[3])] = inference_ratio(by, full, transform)
    return out


# ------------------------------------------------------------ the claim

def claim_text(corpora, inference_rows, cores):
    """The README's speed sentence, from the last run's headline ratios
    over at least MIN_ROUNDS rounds, each rounded up (in this package's
    disfavour)."""
    quoted = []
    for c in corpora:
        h = {k: (x, y, s) for k, x, y, s in c.headlines() if quotable(s)}
        if any(k.startswith("single/") for k in h):
            quoted.append((c, h))
    if not quoted:
        return None
    commits = list(dict.fromkeys(c.first["commit"] for c, _ in quoted))
    if len(commits) == 1:
        when = "commit %s" % commits[0]
    else:
        when = "commits " + ", ".join(
            "%s (%s)" % (cm, ", ".join(CORPUS_NAMES[c.name] for c, _ in quoted
                                       if c.first["commit"] == cm))
            for cm in commits)
    parts = []
    for c, h in quoted:
        single = ["%s of %s's" % (_fmt_ratio(h["single/" + p][2]),
                                  PEER_NAMES[p])
                  for p in SINGLE_PEERS if "single/" + p in h]
        not_comp = [PEER_NAMES[p] for p in SINGLE_PEERS
                    if p in c.summary and not c.summary[p]["comparable"]]
        text = "%s (K=%s, %s) %s" % (
            CORPUS_NAMES[c.name], c.first["topics"],
            _plural(min(s["n"] for _, _, s in h.values()), "round"),
            " and ".join(single))
        if not_comp:
            text += " (%s not within 5%% in perplexity)" % ", ".join(not_comp)
        if "full/fastest" in h:
            x, y, s = h["full/fastest"]
            text += ", and on %s threads %s of the time of %s" % (
                x[6:], _fmt_ratio(s), _short_label(y, c.rows))
        parts.append(text)
    out = ("on this machine (%d cores), a single-threaded fit takes this "
           "share of each peer's time, at held-out perplexity within 5%% of "
           "theirs (median of the rounds of the last benchmark run, at "
           "%s): %s. The times are of the engine call that `lda_online()` "
           "makes, without its input checks and conversion."
           % (cores, when, "; ".join(parts)))
    inf = inference_headline(inference_rows) if inference_rows else {}
    if inf:
        bits = []
        order = sorted(inf, key=lambda k: (k[0] != "predict", k[1]))
        for (what, threads), s in ((k, inf[k]) for k in order):
            if quotable(s):
                bits.append("`%s()` on %d thread%s %s" % (
                    what, threads, "" if threads == 1 else "s",
                    _fmt_ratio(s)))
        if bits:
            out += (" On Brown's 500 texts, K = 50, as a share of "
                    "scikit-learn's `transform()` with `n_jobs = 1`: %s."
                    % ", ".join(bits))
    return out + " Ratios are rounded up; see [bench/README.md]" \
        "(bench/README.md) for the spread, the settings and the machine."


def _fmt_ratio(s):
    return "%.2f" % _ceil(s["median"])


def _short_label(config, rows):
    short = {"sklearn": "scikit-learn", "gensim": "gensim's LdaModel",
             "sklearn-all": "scikit-learn with n_jobs = -1",
             "gensim-multicore": "gensim's LdaMulticore"}
    return short[config] if config in short else label(config, rows)


def wrap(text, width=76, indent="  ", first=0):
    """Lines of at most `width` characters after `indent`, the first one
    `first` characters shorter (what stands before it on its line)."""
    lines, line, room = [], "", width - first
    for w in text.split():
        if line and len(line) + 1 + len(w) > room:
            lines.append(line)
            line, room = w, width
        else:
            line = line + " " + w if line else w
    lines.append(line)
    return ("\n" + indent).join(lines)


# ---------------------------------------------------------------- output

def splice(text, marker, body):
    begin = "<!-- %s:begin -->" % marker
    end = "<!-- %s:end -->" % marker
    a, b = text.index(begin) + len(begin), text.index(end)
    return text[:a] + body + text[b:]


def results_markdown(corpora, info, moves, inference_rows):
    if not corpora:
        return "No results yet: run `bench/run`.\n"
    out = ["### Headline ratios", "",
           "Median [min, max] over the rounds of the round-by-round ratio of "
           "fit times (below 1: borvik.tane is faster), against peer "
           "settings whose median held-out perplexity is within 5% of "
           "borvik.tane's single-threaded fits. The last column: how far a "
           "median ratio moved when the same settings ran again with other "
           "seeds (the stability rerun).", "",
           headline_table(corpora, moves)]
    out += ["### Every setting", ""]
    for c in corpora:
        out.append(corpus_table(c))
    extra = [(c.name, c.summary["sklearn"]["extra"]) for c in corpora
             if "sklearn" in c.summary and c.summary["sklearn"]["extra"]]
    if extra:
        out.append("scikit-learn's `fit()` would add a closing E-step over "
                   "the training set (median seconds, not in the times "
                   "above): " + ", ".join("%s %s s" % (n, _num(e["median"]))
                                          for n, e in extra) + ".\n")
    out += ["Reference perplexities on the same held-out halves (no fit): "
            "the training set's unigram frequencies and, for synthetic "
            "corpora, the generating topics.", "", reference_table(corpora)]
    if inference_rows:
        out += ["### Inference on new documents", "",
                "brown_dtm's 500 texts, after each tool's own fit of 400 "
                "of them (K = 50, 10 passes, minibatch 128, "
                "tau0 = 10, kappa = 0.7, priors 1/K; %s, each call "
                "timed %s times in its process, median). Ratios are taken "
                "round by round against the calls of the same function "
                "kind." % (
                    _plural(info.get("inference", {}).get("rounds", 0),
                            "round"),
                    info.get("inference", {}).get("reps", "?")), "",
                inference_table(inference_rows)]
    out += ["### How each corpus was measured", "",
            measured_table(corpora, info)]
    return "\n".join(out)


def write_all(results_dir, bench_readme=None, root_readme=None, show=True):
    """Write summary.csv, speedup.csv and the plot into results_dir, and
    the tables into bench_readme and the claim into root_readme; without
    a bench_readme, print the tables (if `show`)."""
    path = os.path.join(results_dir, "runs.json")
    info = json.load(open(path)) if os.path.exists(path) else {}
    corpora = load_corpora(results_dir)
    moves = reruns(results_dir)
    inf_path = os.path.join(results_dir, "inference.csv")
    inference_rows = read_rows(inf_path) if os.path.exists(inf_path) else []
    summary = []
    for c in corpora:
        for cfg, s in c.summary.items():
            summary.append(dict(
                corpus=c.name, config=cfg, rounds=s["rounds"],
                quiet_rounds=s["quiet"], updates=s["updates"],
                fewer_updates=int(s["fewer_updates"]),
                fit_median=s["fit"]["median"], fit_min=s["fit"]["min"],
                fit_max=s["fit"]["max"],
                perplexity_median=s["perplexity"]["median"],
                comparable=int(s["comparable"]),
                memory_mb=s["memory"]["median"] if s["memory"] else "",
                commit=c.first["commit"]))
    if summary:
        write_rows(os.path.join(results_dir, "summary.csv"), summary,
                   list(summary[0].keys()))
    sp = speedup_rows(corpora)
    if sp:
        csv_path = os.path.join(results_dir, "speedup.csv")
        write_rows(csv_path, sp, list(sp[0].keys()))
        subprocess.run(["Rscript", os.path.join(BENCH, "plot",
                                                "speedup.R"), csv_path,
                        os.path.join(results_dir, "speedup.png")],
                       check=True)
    if not bench_readme:
        if show:
            print(results_markdown(corpora, info, moves, inference_rows))
        return
    with open(bench_readme) as f:
        text = f.read()
    text = splice(text, "bench-results", "\n" + results_markdown(
        corpora, info, moves, inference_rows))
    text = splice(text, "bench-speedup", "\n" + (
        speedup_table(sp) + "\n![Speed-up against threads](results/"
        "speedup.png)\n" if sp else "No thread sweep in the results yet.\n"))
    text = splice(text, "bench-serial", "\n" + serial_table(corpora))
    if "machine" in info:
        text = splice(text, "bench-machine",
                      "\n" + machine_markdown(info["machine"]))
    with open(bench_readme, "w") as f:
        f.write(text)
    claim = claim_text(corpora, inference_rows,
                       info.get("machine", {}).get("cores", os.cpu_count()))
    if root_readme and claim:
        with open(root_readme) as f:
            text = f.read()
        if "<!-- bench-claim:begin -->" in text:
            # The claim follows "- **Fast**: <!-- bench-claim:begin -->".
            text = splice(text, "bench-claim", wrap(claim, first=38))
            with open(root_readme, "w") as f:
                f.write(text)
        else:
            print("README.md has no bench-claim markers; its speed claim "
                  "is not updated")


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
    for key, name in keys:
        lines.append("| %s | %s |" % (name, str(machine.get(key, "?"))
                                      .replace("|", "/")))
    return "\n".join(lines) + "\n"
