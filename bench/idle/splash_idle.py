#!/usr/bin/env python3
"""The client's CPU while it waits at the update splash without a display: started as users build it, in a fresh
folder, against file servers that accept and stay silent (tools/smoke_client.py); after a settling time its
threads' CPU time over a span of wall time, as a share of one core. The goal is at most 1% of a core.
  installed: the large splash of every start; fresh: the small splash of a first install.
Usage: splash_idle.py <vandrel executable> [seconds]"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from smoke_client import Client, fail  # noqa: E402

SETTLE_SECONDS = 2
GOAL = 0.01


# CPU nanoseconds of the process: user and system time of every thread, those that ended included.
def cpu_ns(pid):
    try:
        fields = open('/proc/%d/stat' % pid).read().rsplit(')', 1)[1].split()
    except (OSError, IndexError):
        fail('no /proc/%d/stat' % pid)
    ticks = int(fields[11]) + int(fields[12])  # utime and stime, fields 14 and 15 of the line
    return ticks * 1e9 / os.sysconf('SC_CLK_TCK')


def measure(binary, installed, seconds):
    client = Client(binary, installed)
    try:
        child = client.start([])
        try:
            connection = client.accept([])
            time.sleep(SETTLE_SECONDS)
            if child.poll() is not None:
                fail('ended by itself with %d' % child.returncode, client.read_log())
            wall0, cpu0 = time.monotonic(), cpu_ns(child.pid)
            time.sleep(seconds)
            wall1, cpu1 = time.monotonic(), cpu_ns(child.pid)
            if child.poll() is not None:
                fail('ended by itself with %d' % child.returncode, client.read_log())
            child.send_signal(signal.SIGINT)
            child.wait(10)
            connection.close()
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
    finally:
        client.close()
    return (cpu1 - cpu0) / 1e9 / (wall1 - wall0)


def main():
    if len(sys.argv) not in (2, 3):
        fail('usage: splash_idle.py <vandrel executable> [seconds]')
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) == 3 else 10
    for name, installed in (('splash_idle_installed', True), ('splash_idle_fresh', False)):
        share = measure(binary, installed, seconds)
        print('NOTE %s percent_of_a_core = %.3f' % (name, share * 100))
        print('RATIO %s ours/limit:1%%_of_a_core = %.3f' % (name, share / GOAL))


if __name__ == '__main__':
    main()
