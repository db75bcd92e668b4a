#!/usr/bin/env python3
"""Checks the include layers of src/: the base runtime includes nothing above it, only the start-up includes the
start-up's headers, and system headers of the OS are included only by the OS layer; test hooks are declared and
defined only where the test configuration builds them. Prints each breach."""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# Headers of the operating system (POSIX and Linux), as opposed to the C and C++ libraries and the third-party
# libraries that the build names.
OS_HEADER = re.compile(r'^(pthread|semaphore|unistd|fcntl|dlfcn|dirent|poll|netdb|spawn|signal|syslog|termios|'
                       r'execinfo|ucontext|link|elf|ifaddrs|pwd|grp|sched|mqueue)\.h$|^(sys|netinet|arpa|linux|X11)/')
# The start-up: it calls every subsystem, and nothing calls it.
TOP = ('Main/', 'Pref/', 'Lang/')
# A test hook: a function named ...ForTest(s) or ImmTest..., declared or defined at file or namespace level.
TEST_HOOK = re.compile(r'^[A-Za-z].*\b\w*(ForTests?|ImmTest\w*)\s*\(')
HOOK_GUARD = '#ifdef VANDREL_TEST_HOOKS'


def is_os_layer(path):
    parts = path.split('/')
    # The platform stand-ins, and each subsystem's folder of Linux code (the sound engine keeps its own).
    return parts[0] == 'Platform' or 'Linux' in parts[:-1] or 'linux' in parts[:-1]


def breaches(path, header, system):
    if system:
        if OS_HEADER.search(header) and not is_os_layer(path):
            yield 'OS header <%s> outside the OS layer' % header
        return
    if path.startswith('Base/'):
        if header.startswith('Platform/'):
            if not path.startswith('Base/Os/Linux/'):
                yield 'platform header "%s" outside the OS layer' % header
        elif '/' in header and not header.startswith('Base/'):
            yield 'base includes "%s" of a higher layer' % header
    elif path.startswith('Platform/'):
        if '/' in header and not header.startswith(('Base/', 'Platform/')):
            yield 'platform stand-in includes "%s" of a higher layer' % header
    if header.startswith(TOP) and not path.startswith(TOP):
        yield 'includes "%s" of the start-up' % header


def main():
    found = 0
    for folder, _, files in os.walk(ROOT):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp', '.c', '.inc')):
                continue
            full = os.path.join(folder, name)
            path = os.path.relpath(full, ROOT).replace(os.sep, '/')
            with open(full, encoding='utf-8', errors='replace') as source:
                guarded = False
                for number, line in enumerate(source, 1):
                    if line.startswith('#if'):
                        guarded = line.startswith(HOOK_GUARD)
                    elif line.startswith('#endif'):
                        guarded = False
                    if TEST_HOOK.match(line) and not guarded:
                        print('src/%s:%d: test hook outside "%s"' % (path, number, HOOK_GUARD))
                        found += 1
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    for breach in breaches(path, match.group(2), match.group(1) == '<'):
                        print('src/%s:%d: %s' % (path, number, breach))
                        found += 1
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
