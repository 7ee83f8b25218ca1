"""How busy the machine is: the CPU time of every process from /proc/stat,
set against the CPU time of the process being measured.

The load of *other* processes during a window is
    (busy CPU time of the whole machine - CPU time of the measured process
     and its children) / wall time,
in cores: 0 on an idle machine, 1.0 when some other process kept one core
busy all the time. The hypervisor's steal time (CPU time this virtual
machine wanted but another guest got) is kept apart: it also means that
the measured process was not alone.

/proc/stat counts in clock ticks (USER_HZ, 100 a second here) per CPU, so a
window's figure is good to about (number of CPUs) ticks: windows shorter
than a second say little, and callers fall back to a longer window.
"""

import os
import threading
import time

TICK = float(os.sysconf("SC_CLK_TCK"))


def cpu_ticks():
    """(busy, steal) clock ticks of all CPUs since boot.

    Busy is user + nice + system + irq + softirq (guest time is already
    inside user); idle and iowait are not busy; steal is returned apart."""
    with open("/proc/stat") as f:
        fields = f.readline().split()
    assert fields[0] == "cpu"
    v = [int(x) for x in fields[1:]] + [0] * 10
    user, nice, system, _idle, _iowait, irq, softirq, steal = v[:8]
    return user + nice + system + irq + softirq, steal


def snapshot():
    """A point of a window: wall clock, the machine's ticks, and the CPU
    time of this process, of its children already reaped and of its live
    descendants (worker processes that a pool keeps between calls)."""
    busy, steal = cpu_ticks()
    t = os.times()
    own = t.user + t.system + t.children_user + t.children_system
    for pid in descendants(os.getpid()):
        own += process_cpu_seconds(pid, reaped_children=True)
    return dict(wall=time.monotonic(), busy=busy, steal=steal, own=own)


def process_cpu_seconds(pid, reaped_children=False):
    """CPU seconds of a live process (all its threads), with those of the
    children it has reaped if asked; 0 once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return 0.0
    # After the command name: state is field 3 of the file, utime 14,
    # stime 15, cutime 16, cstime 17.
    ticks = int(fields[11]) + int(fields[12])
    if reaped_children:
        ticks += int(fields[13]) + int(fields[14])
    return ticks / TICK


def others(before, after, own_seconds=None):
    """Cores used by other processes, and stolen, between two snapshots.

    own_seconds replaces the CPU time of the measured process when it is
    known better elsewhere (for example from /usr/bin/time -v)."""
    wall = max(after["wall"] - before["wall"], 1e-9)
    own = after["own"] - before["own"] if own_seconds is None else own_seconds
    busy = (after["busy"] - before["busy"]) / TICK
    return dict(seconds=wall, own_cpu_seconds=own,
                others_cores=max(0.0, busy - own) / wall,
                steal_cores=(after["steal"] - before["steal"]) / TICK / wall)


def machine_busy_cores(seconds=0.5):
    """Cores in use by anything over the next `seconds` (this process
    sleeps meanwhile)."""
    b = cpu_ticks()
    time.sleep(seconds)
    a = cpu_ticks()
    return (a[0] - b[0]) / TICK / seconds, (a[1] - b[1]) / TICK / seconds


def wait_until_quiet(threshold, longest, log=None):
    """Wait (up to `longest` seconds) until a half-second window shows less
    than `threshold` busy and stolen cores; return the last figures."""
    start = time.monotonic()
    said = False
    while True:
        busy, steal = machine_busy_cores()
        if busy + steal < threshold or time.monotonic() - start >= longest:
            return busy, steal
        if log and not said:
            log("machine busy (%.2f cores, %.2f stolen): waiting up to %d s"
                % (busy, steal, longest))
            said = True


def _children(pid):
    out = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for tid in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
                out.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return out


def _rss_kib(pid):
    try:
        with open("/proc/%d/statm" % pid) as f:
            return int(f.read().split()[1]) * (os.sysconf("SC_PAGE_SIZE")
                                               // 1024)
    except (OSError, IndexError, ValueError):
        return 0


def descendants(pid):
    """The live descendants of a process (not the process itself)."""
    out, todo = [], _children(pid)
    while todo:
        p = todo.pop()
        if p not in out:
            out.append(p)
            todo.extend(_children(p))
    return out


class TreeWatch:
    """Samples a process tree every `interval` seconds in a thread: the
    largest sum of its resident sets (the peak memory of a run whose
    workers are separate processes: scikit-learn's n_jobs, gensim's
    LdaMulticore; pages that forked workers share with their parent count
    once per process), and each process's CPU time when last seen, whose
    sum stands in for the tree's CPU time when workers were never reaped."""

    def __init__(self, pid, interval=0.25):
        self.pid, self.interval, self.peak_kib = pid, interval, 0
        self._cpu = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    def _loop(self):
        while not self._stop.is_set():
            tree = [self.pid] + descendants(self.pid)
            self.peak_kib = max(self.peak_kib,
                                sum(_rss_kib(p) for p in tree))
            for p in tree:
                cpu = process_cpu_seconds(p)
                if cpu > 0:
                    self._cpu[p] = cpu
            self._stop.wait(self.interval)

    def stop(self):
        """Stop sampling; returns (peak resident set in KiB, CPU seconds
        of the processes seen)."""
        self._stop.set()
        self._thread.join()
        return self.peak_kib, sum(self._cpu.values())
