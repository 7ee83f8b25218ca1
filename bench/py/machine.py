"""A description of the machine and the software versions a run used."""

import os
import platform
import subprocess


def _cpuinfo():
    model, mhz, cache = "?", "?", "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            key, _, value = line.partition(":")
            key, value = key.strip(), value.strip()
            if key == "model name" and model == "?":
                model = value
            elif key == "cpu MHz" and mhz == "?":
                mhz = value
            elif key == "cache size" and cache == "?":
                cache = value
    return model, mhz, cache


def _mem_total_gib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) / 2**20
    return float("nan")


def _run(cmd):
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
        return (out.stdout or out.stderr).strip()
    except (OSError, subprocess.SubprocessError):
        return "?"


def describe(python, env, pinned):
    """The machine and software; `env` is the environment the full-machine
    settings run in, `pinned` what the single-thread settings add to it."""
    model, mhz, cache = _cpuinfo()
    r_info = _run(["Rscript", "-e",
                   "cat(R.version.string, '|', extSoftVersion()[['BLAS']], "
                   "'|', La_library(), '|', La_version(), '|', "
                   "as.character(packageVersion('RcppArmadillo')), sep='')"])
    r_parts = [p.strip() for p in r_info.split("|")] + ["?"] * 5
    # threadpoolctl does not recognise the reference BLAS, so read the
    # libraries that numpy and scipy actually mapped.
    py_info = _run([python, "-c",
                    "import os, sys, numpy, scipy, scipy.linalg, sklearn, gensim;"
                    "libs = sorted({os.path.realpath(l.split()[-1]) for l in "
                    "open('/proc/self/maps') if ('blas' in l or 'lapack' in l) "
                    "and 'dist-packages' not in l});"
                    "print(sys.version.split()[0], numpy.__version__, "
                    "scipy.__version__, sklearn.__version__, "
                    "gensim.__version__, ', '.join(libs), sep='|')"])
    py_parts = py_info.split("|") + ["?"] * 6
    compiler = _run(["g++", "--version"]).splitlines()
    return {
        "cpu": model,
        "cpu_mhz": mhz,
        "cache": cache,
        "cores": os.cpu_count(),
        "memory_gib": round(_mem_total_gib(), 1),
        "kernel": platform.release(),
        "os": _run(["sh", "-c", ". /etc/os-release && echo $PRETTY_NAME"]),
        "r": r_parts[0],
        "r_blas": r_parts[1],
        "r_lapack": r_parts[2] + " " + r_parts[3],
        "rcpparmadillo": r_parts[4],
        "compiler": compiler[0] if compiler else "?",
        "r_cxxflags": _run(["R", "CMD", "config", "CXXFLAGS"]),
        "python": py_parts[0] + " (" + python + ")",
        "numpy": py_parts[1],
        "scipy": py_parts[2],
        "sklearn": py_parts[3],
        "gensim": py_parts[4],
        "numpy_blas": py_parts[5],
        "threads": "single-thread settings: %s; full-machine settings: "
                   "the environment as it is (%s)" % (
                       ", ".join("%s=%s" % kv
                                 for kv in sorted(pinned.items())),
                       ", ".join("%s=%s" % (k, env.get(k, "unset"))
                                 for k in sorted(pinned))),
    }
