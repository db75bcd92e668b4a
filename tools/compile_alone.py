#!/usr/bin/env python3
"""Compiles every source of the project on its own (syntax only), outside the batch of its unity build and without
the precompiled header, with the flags its target builds it with: a file that compiles only because of what its
batch or the precompiled header brought in breaks the build as soon as a file is added or moved. Reads the build
folder's compile_commands.json (after the build, so that generated headers are there); prints each file that fails
with the lines of its first error and exits 1 when any did. Paths after the job count limit the check to the sources
under them.
Usage: tools/compile_alone.py <build folder> [jobs [path...]]"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..'))
OWN_FOLDERS = tuple(os.path.join(ROOT, folder) + os.sep for folder in ('src', 'tests', 'bench', 'tools'))
UNITY_INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)
ERROR_LINES = 12


def alone_arguments(arguments, source):
    """The entry's compiler call for one source: no output file, no precompiled header, syntax only."""
    out = []
    skip = 0
    for i, arg in enumerate(arguments):
        if skip:
            skip -= 1
            continue
        if arg in ('-o', '-c'):
            skip = 1
            continue
        if arg == '-Xclang' and i + 1 < len(arguments) and arguments[i + 1] in ('-include-pch', '-include'):
            skip = 3  # -Xclang -include(-pch) -Xclang <file>
            continue
        if arg in ('-Winvalid-pch', '-fpch-instantiate-templates'):
            continue
        out.append(arg)
    return out + ['-fsyntax-only', source]


def sources(build):
    """(source, compiler arguments, folder) once per own source, the first target's flags."""
    with open(os.path.join(build, 'compile_commands.json')) as f:
        entries = json.load(f)
    seen = set()
    for entry in entries:
        arguments = entry.get('arguments') or shlex.split(entry['command'])
        file = entry['file']
        if os.sep + 'Unity' + os.sep in file:
            with open(file) as unity:
                members = UNITY_INCLUDE.findall(unity.read())
        elif file.endswith(('cmake_pch.hxx.cxx', 'cmake_pch.hxx.c')):
            continue
        else:
            members = [file]
        for member in members:
            member = os.path.normpath(member)
            if member in seen or not member.startswith(OWN_FOLDERS):
                continue
            seen.add(member)
            yield member, alone_arguments(arguments, member), entry['directory']


def first_error(output):
    """The first error with the inclusions that led to it, at most ERROR_LINES lines."""
    lines = output.splitlines()
    start = next((i for i, line in enumerate(lines) if ' error: ' in line or line.startswith('error: ')), 0)
    while start > 0 and lines[start - 1].startswith('In file included from'):
        start -= 1
    return '\n'.join(lines[start:start + ERROR_LINES])


def compile_one(job):
    source, arguments, folder = job
    result = subprocess.run(arguments, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return source, result.returncode, result.stdout


def main():
    if len(sys.argv) < 2:
        print(__doc__.split('\n')[-1], file=sys.stderr)
        return 2
    build = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    paths = tuple(os.path.abspath(path) for path in sys.argv[3:])
    work = sorted(job for job in sources(build)
                  if not paths or any(job[0] == path or job[0].startswith(path + os.sep) for path in paths))
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, code, output in pool.map(compile_one, work):
            if code:
                failed.append(os.path.relpath(source, ROOT))
                print(f'{failed[-1]} does not compile on its own:', flush=True)
                print(first_error(output), flush=True)
    print(f'compile_alone: {len(work)} files, {len(failed)} failed' + ''.join(f'\n  {name}' for name in failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
