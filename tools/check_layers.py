#!/usr/bin/env python3
"""Checks the include layers of src/ against the library graph of cmake/Subsystems.cmake: a file may include only
headers of its own library and of the libraries in that library's link closure, the base's platform stand-ins
only from the OS layer, and system headers of the OS only from the OS layer; test hooks are declared and defined
only where the test configuration builds them; pictures are committed only under tests/ (golden images), since
what else lands in the tree is test output. Prints each breach. With --graph it prints the graph instead."""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..'))
SRC = os.path.join(ROOT, 'src')
SUBSYSTEMS = os.path.join(ROOT, 'cmake', 'Subsystems.cmake')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# Headers of the operating system (POSIX and Linux), as opposed to the C and C++ libraries and the third-party
# libraries that the build names.
OS_HEADER = re.compile(r'^(pthread|semaphore|unistd|fcntl|dlfcn|dirent|poll|netdb|spawn|signal|syslog|termios|'
                       r'execinfo|ucontext|link|elf|ifaddrs|pwd|grp|sched|mqueue)\.h$|^(sys|netinet|arpa|linux|X11)/')
# A test hook: a function named ...ForTest(s) or ImmTest..., declared or defined at file or namespace level.
TEST_HOOK = re.compile(r'^[A-Za-z].*\b\w*(ForTests?|ImmTest\w*)\s*\(')
HOOK_GUARD = '#ifdef VANDREL_TEST_HOOKS'
COMMAND = re.compile(r'\b(set|vandrel_library|vandrel_group|add_library|target_link_libraries|'
                     r'target_include_directories)\s*\(([^()]*)\)', re.S)
KEYWORDS = {'PUBLIC', 'PRIVATE', 'INTERFACE', 'ALIAS', 'STATIC'}
PICTURE = re.compile(r'\.(bmp|png|tga|jpe?g|gif|dds|ppm)$', re.I)


class Graph:
    """The libraries of the build: the source folders of each, whom each links, and its public include folders."""

    def __init__(self, text):
        self.folders = {}  # folder under src/ -> library
        self.links = {}  # library -> libraries it links
        self.include_dirs = {}  # folder under src/ searched by name -> library
        variables = {}

        def expand(words):
            out = []
            for word in words:
                match = re.fullmatch(r'\$\{(\w+)\}', word)
                out.extend(variables.get(match.group(1), []) if match else [word])
            return out

        text = re.sub(r'#[^\n]*', '', text)
        for command, body in COMMAND.findall(text):
            words = expand(body.split())
            if command == 'set':
                variables[words[0]] = words[1:]
            elif command == 'vandrel_library':
                self.links.setdefault(words[0], set())
                for folder in words[1:]:
                    self.folders[folder] = words[0]
            elif command == 'vandrel_group':
                self.links.setdefault(words[0], set()).update(words[1:])
            elif command == 'add_library' and 'ALIAS' in words:
                self.links.setdefault(words[0], set()).add(words[-1])
            elif command == 'target_link_libraries':
                self.links.setdefault(words[0], set()).update(
                    word for word in words[1:] if word.startswith('vd_') and word not in KEYWORDS)
            elif command == 'target_include_directories':
                for word in words[1:]:
                    prefix = '${PROJECT_SOURCE_DIR}/src/'
                    if word.startswith(prefix):
                        self.include_dirs[word[len(prefix):]] = words[0]

    def closure(self, library):
        seen, todo = set(), [library]
        while todo:
            name = todo.pop()
            if name not in seen:
                seen.add(name)
                todo.extend(self.links.get(name, ()))
        return seen

    def library_of(self, path):
        """The library of a file under src/, or None when its folder belongs to none."""
        return self.folders.get(os.path.dirname(path))

    def header_library(self, path, header):
        """The library of an included header, or None when the header is not one of src/ (a generated one)."""
        folder = os.path.dirname(path)
        if '/' not in header and os.path.exists(os.path.join(SRC, folder, header)):
            return self.library_of(path)
        if os.path.exists(os.path.join(SRC, header)):
            return self.folders.get(os.path.dirname(header))
        for include_dir, library in self.include_dirs.items():
            if os.path.exists(os.path.join(SRC, include_dir, header)):
                return library
        return None


def is_os_layer(path):
    parts = path.split('/')
    # The platform stand-ins, and each subsystem's folder of Linux code (the sound engine keeps its own).
    return parts[0] == 'Platform' or 'Linux' in parts[:-1] or 'linux' in parts[:-1]


def breaches(graph, closures, path, header, system):
    if system:
        if OS_HEADER.search(header) and not is_os_layer(path):
            yield 'OS header <%s> outside the OS layer' % header
        return
    if path.startswith('Base/') and header.startswith('Platform/') and not path.startswith('Base/Os/Linux/'):
        yield 'platform header "%s" outside the OS layer' % header
    library = graph.library_of(path)
    included = graph.header_library(path, header)
    if library is None:
        yield 'folder "%s" belongs to no library' % os.path.dirname(path)
    elif included is not None and included not in closures[library]:
        yield '%s includes "%s" of %s, which it does not link' % (library, header, included)


def committed_pictures():
    """Pictures that git tracks outside tests/; none when the tree is not a git checkout."""
    listed = subprocess.run(['git', '-C', ROOT, 'ls-files', '-z'], capture_output=True)
    if listed.returncode:
        return []
    names = listed.stdout.decode('utf-8', 'replace').split('\0')
    return [name for name in names if PICTURE.search(name) and not name.startswith('tests/')]


def main():
    with open(SUBSYSTEMS, encoding='utf-8') as cmake:
        graph = Graph(cmake.read())
    if sys.argv[1:] == ['--graph']:
        for library in sorted(graph.links):
            print('%s: %s' % (library, ' '.join(sorted(graph.links[library]))))
        return 0
    closures = {library: graph.closure(library) for library in graph.links}
    found = 0
    for name in committed_pictures():
        print('%s: a picture committed outside tests/' % name)
        found += 1
    for folder, _, files in os.walk(SRC):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp', '.c', '.inc')):
                continue
            full = os.path.join(folder, name)
            path = os.path.relpath(full, SRC).replace(os.sep, '/')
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
                    for breach in breaches(graph, closures, path, match.group(2), match.group(1) == '<'):
                        print('src/%s:%d: %s' % (path, number, breach))
                        found += 1
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
