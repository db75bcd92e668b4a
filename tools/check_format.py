#!/usr/bin/env python3
"""Checks that every C and C++ source of the tree is as clang-format (the version the build machines install)
writes it, and prints the files that are not. Skipped (77) when that clang-format is missing: another version
formats differently."""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
FOLDERS = ('src', 'tests', 'bench', 'tools')
VERSION = 14
SKIP = 77


def find_tool():
    for name in ('clang-format-%d' % VERSION, 'clang-format'):
        tool = shutil.which(name)
        if not tool:
            continue
        version = subprocess.run([tool, '--version'], capture_output=True, text=True).stdout
        match = re.search(r'version (\d+)', version)
        if match and int(match.group(1)) == VERSION:
            return tool
    return None


def sources():
    for folder in FOLDERS:
        for path, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(files):
                if name.endswith(('.cpp', '.h', '.c')):
                    yield os.path.join(path, name)


def unformatted(tool, batch):
    result = subprocess.run([tool, '--dry-run', '-Werror', '--style=file'] + batch, capture_output=True, text=True)
    return {line.split(':', 1)[0] for line in result.stderr.splitlines() if 'clang-format-violations' in line}


def main():
    tool = find_tool()
    if not tool:
        print('clang-format %d is not installed' % VERSION)
        return SKIP
    files = list(sources())
    batches = [files[i:i + 40] for i in range(0, len(files), 40)]
    found = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        for names in pool.map(lambda batch: unformatted(tool, batch), batches):
            found |= names
    for name in sorted(found):
        print('%s: not clang-formatted' % os.path.relpath(name, ROOT))
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
