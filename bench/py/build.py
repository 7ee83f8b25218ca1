"""Building the package under test from a snapshot of the repository."""

import os
import shutil
import subprocess
import sys


def package_commit(root, source):
    """The commit measured: SOURCE is "worktree" (HEAD plus uncommitted
    edits, marked -dirty) or any revision git knows ("head", a hash)."""
    rev = "HEAD" if source in ("worktree", "head") else source
    head = subprocess.run(["git", "-C", root, "rev-parse", "--short", rev],
                          capture_output=True, text=True).stdout.strip()
    dirty = subprocess.run(["git", "-C", root, "status", "--porcelain", "--",
                            ".", ":(exclude)bench"],
                           capture_output=True, text=True).stdout.strip()
    return head + ("-dirty" if dirty and source == "worktree" else "")


def install_package(root, source, cache, lib):
    """Build the package as R builds it for a user (R CMD INSTALL with R's
    own flags) from a snapshot, so that edits made meanwhile by others do
    not reach a run halfway."""
    snapshot = os.path.join(cache, "src", os.path.basename(lib),
                            "borvik.tane")
    shutil.rmtree(snapshot, ignore_errors=True)
    os.makedirs(snapshot)
    if source != "worktree":
        rev = "HEAD" if source == "head" else source
        archive = subprocess.run(["git", "-C", root, "archive", rev],
                                 capture_output=True, check=True).stdout
        subprocess.run(["tar", "xf", "-", "-C", snapshot], input=archive,
                       check=True)
    else:
        tar = subprocess.run(
            ["tar", "cf", "-", "--exclude=./.git", "--exclude=./bench",
             "--exclude=*.o", "--exclude=*.so", "--exclude=*.Rcheck", "."],
            cwd=root, capture_output=True, check=True).stdout
        subprocess.run(["tar", "xf", "-", "-C", snapshot], input=tar,
                       check=True)
    shutil.rmtree(os.path.join(snapshot, "bench"), ignore_errors=True)
    os.makedirs(lib, exist_ok=True)
    # A lock left by an interrupted install of ours would refuse this one.
    shutil.rmtree(os.path.join(lib, "00LOCK-borvik.tane"), ignore_errors=True)
    logfile = os.path.join(cache, "install-%s.log" % os.path.basename(lib))
    with open(logfile, "w") as f:
        rc = subprocess.run(["R", "CMD", "INSTALL", "--no-test-load", "-l",
                             lib, snapshot], stdout=f,
                            stderr=subprocess.STDOUT).returncode
    if rc != 0:
        sys.exit("R CMD INSTALL failed; see " + logfile)
