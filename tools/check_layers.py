#!/usr/bin/env python3
"""Checks the include layers of src/ against the library graph of cmake/Subsystems.cmake: a file may include only
headers of its own library and of the libraries in that library's link closure, the base's platform stand-ins only
from the OS layer, and system headers of the OS only from the OS layer; in the interface (src/Ui) a module's local
header (...Local.h) only from inside the module, which is its library, and in the interface's own library its folder
(each folder a room, whose other headers are its face), and the in-game view only from outside the in-game windows'
rooms, since it includes theirs; README.md's list of the libraries is their graph; test hooks, and the state only
they set or only they read, are built only where the test configuration builds them (inside the hook guard);
pictures are committed only under tests/ (golden images), since what else lands in the tree is test output. Prints
each breach. With --graph it prints the graph instead."""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..'))
SRC = os.path.join(ROOT, 'src')
SUBSYSTEMS = os.path.join(ROOT, 'cmake', 'Subsystems.cmake')
README = os.path.join(ROOT, 'README.md')
README_LIST = 'each links the ones named after its arrow'
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# Headers of the operating system (POSIX and Linux), as opposed to the C and C++ libraries and the third-party
# libraries that the build names.
OS_HEADER = re.compile(r'^(pthread|semaphore|unistd|fcntl|dlfcn|dirent|poll|netdb|spawn|signal|syslog|termios|'
                       r'execinfo|ucontext|link|elf|ifaddrs|pwd|grp|sched|mqueue)\.h$|^(sys|netinet|arpa|linux|X11)/')
# A test hook: a function named ...ForTest(s) or ImmTest..., declared or defined at file or namespace level.
TEST_HOOK = re.compile(r'^[A-Za-z].*\b\w*(ForTests?|ImmTest\w*)\s*\(')
HOOK_GUARD = '#ifdef VANDREL_TEST_HOOKS'
# A mutable variable at file or namespace scope (column 0: namespaces are not indented), by its name; a pointer to a
# function separately.
VARIABLE = re.compile(r'^(?:(?:static|thread_local|inline)\s+)*(?!(?:return|using|typedef|namespace|extern|template|'
                      r'class|struct|union|enum|friend|static_assert|goto|break|continue|delete|case|default)\b)'
                      r'(?P<type>[A-Za-z_][\w:<>,*&\s]*?[\s*&>])(?P<name>\w+)\s*(?:\[[^\]]*\])*\s*'
                      r'(?:=[^;]*|\{[^;]*\})?;')
FUNCTION_POINTER = re.compile(r'^(?:static\s+)?(?P<type>[\w:<>*&\s]+)\(\s*\*\s*(?P<name>\w+)\)\s*\([^)]*\)\s*'
                              r'(?:=[^;]*)?;')
# A function or class that a line declares or defines at file or namespace level.
DECLARED = re.compile(r'^(?:(?:class|struct|union|enum(?:\s+class)?)\s+(?P<type>\w+)|'
                      r'(?!(?:return|using|typedef|namespace|if|else|for|while|switch|case|do)\b)'
                      r'[A-Za-z_][\w:<>,*&\s]*?\b(?P<function>\w+)\s*\()')
COMMAND = re.compile(r'\b(set|vandrel_library|vandrel_group|add_library|target_link_libraries|'
                     r'target_include_directories)\s*\(([^()]*)\)', re.S)
KEYWORDS = {'PUBLIC', 'PRIVATE', 'INTERFACE', 'ALIAS', 'STATIC'}
# The interface; its library, whose folders are modules of their own; the in-game windows' rooms; the in-game view.
INTERFACE = 'Ui/'
ROOMS_LIBRARY = 'vd_ui'
WINDOW_ROOMS = 'Ui/Game/'
VIEW = 'Ui/Game/View/'
PICTURE = re.compile(r'\.(bmp|png|tga|jpe?g|gif|dds|ppm)$', re.I)


class Graph:
    """The libraries of the build: the source folders of each, whom each links, and its public include folders."""

    def __init__(self, text):
        self.folders = {}  # folder under src/ -> library
        self.libraries = set()  # the static libraries of the program's code (not aliases nor groups)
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
                self.libraries.add(words[0])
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

    def header_path(self, path, header):
        """The path under src/ of an included header of src/, or None when it is not one (a generated one)."""
        if '/' not in header and os.path.exists(os.path.join(SRC, os.path.dirname(path), header)):
            return os.path.join(os.path.dirname(path), header)
        if os.path.exists(os.path.join(SRC, header)):
            return header
        for include_dir in self.include_dirs:
            if os.path.exists(os.path.join(SRC, include_dir, header)):
                return os.path.join(include_dir, header)
        return None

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


def readme_graph():
    """README's list of the libraries: one row a library, "<library> <what it holds> -> <libraries it links>", the
    links going on in the rows below that do not start with a library."""
    with open(README, encoding='utf-8') as readme:
        lines = readme.read().split('\n')
    start = next((i for i, line in enumerate(lines) if README_LIST in line), len(lines))
    graph, library = {}, None
    for line in lines[start + 1:]:
        if not line.strip() and library is None:
            continue
        if not line.startswith('      '):
            break
        row = re.match(r'^      (vd_\w+)', line)
        if row:
            library = row.group(1)
            graph[library] = set(re.findall(r'\bvd_\w+', line.partition('->')[2]))
        else:
            graph[library].update(re.findall(r'\bvd_\w+', line))
    return graph


def readme_breaches(graph):
    listed = readme_graph()
    for library in sorted(graph.libraries | set(listed)):
        if library not in graph.libraries:
            yield 'README.md: lists %s, which cmake/Subsystems.cmake does not build' % library
        elif library not in listed:
            yield 'README.md: the list of the libraries lacks %s' % library
        elif listed[library] != graph.links[library]:
            yield 'README.md: %s links %s, not %s' % (library, ' '.join(sorted(graph.links[library])) or 'nothing',
                                                      ' '.join(sorted(listed[library])) or 'nothing')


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
    target = graph.header_path(path, header)
    if target is None or not path.startswith(INTERFACE):
        return
    folder, target_folder = os.path.dirname(path), os.path.dirname(target)
    if target.endswith('Local.h') and (included != library or
                                       (library == ROOMS_LIBRARY and target_folder != folder)):
        yield 'the local header "%s" included from outside its module' % header
    if path.startswith(WINDOW_ROOMS) and not path.startswith(VIEW) and target.startswith(VIEW):
        yield 'a room of the in-game windows includes the in-game view\'s "%s"' % header


def hook_lines(lines):
    """Whether each line is compiled only with the test hooks: inside the hook guard's branch, however nested."""
    branches, out = [], []  # per open conditional: 'hook', 'users' (its #else) or 'other'
    for line in lines:
        directive = line.strip()
        if directive.startswith('#if'):
            branches.append('hook' if directive.startswith(HOOK_GUARD) else 'other')
        elif directive.startswith(('#else', '#elif')) and branches:
            branches[-1] = 'users' if branches[-1] == 'hook' else branches[-1]
        elif directive.startswith('#endif') and branches:
            branches.pop()
        out.append('hook' in branches)
    return out


def mutable_variables(lines, hooked):
    """The mutable variables a file defines at file or namespace level, outside the hook guard: name -> line."""
    found = {}
    for number, line in enumerate(lines, 1):
        if hooked[number - 1] or not line[:1].isalpha():
            continue
        match = VARIABLE.match(line) or FUNCTION_POINTER.match(line)
        if not match:
            continue
        kind = re.sub(r'^(static|thread_local|inline)\s+', '', match.group('type').strip())
        if kind.startswith('constexpr') or kind.endswith('const') or (kind.startswith('const ') and '*' not in kind):
            continue
        found[match.group('name')] = number
    return found


def assignments(name):
    """A statement that gives the variable a value."""
    return re.compile(r'\b%s\s*(?:\[[^\]]*\]|(?:\.|->)\w+)*\s*(?:=(?!=)|[-+|&^]=|\+\+|--|\.(?:store|exchange|fetch_\w+|'
                      r'compare_exchange_\w+|clear|reset|assign|push_back)\()|(?:\+\+|--)\s*%s\b' % (name, name))


def changes(name):
    """A statement that changes the variable, or lends it out to be changed."""
    return re.compile(r'%s|&\s*%s\b|\b(?:StrCopy|StrPrintf|memcpy|memset|strcpy|strncpy|snprintf)\(\s*%s\b' %
                      (assignments(name).pattern, name, name))


def test_state(lines, hooked):
    """Variables outside the hook guard that are test state by what they do: only test hooks change them (the users'
    build reads a value it never changes), or only test hooks read them (the users' build keeps what nobody reads).
    Yields (line, name, what)."""
    code = [line.split('//')[0] for line in lines]
    for name, number in mutable_variables(lines, hooked).items():
        mention, changed, assigned = re.compile(r'\b%s\b' % name), changes(name), assignments(name)
        inside = [text for text, hook in zip(code, hooked) if hook and mention.search(text)]
        if not inside:
            continue
        outside = [text for index, (text, hook) in enumerate(zip(code, hooked))
                   if not hook and index != number - 1 and mention.search(text)]
        if any(changed.search(text) for text in inside) and not any(changed.search(text) for text in outside):
            yield number, name, 'only test hooks change it'
        elif outside and all(assigned.search(text) for text in outside):
            yield number, name, 'only test hooks read it'


def hook_names():
    """The names that only the hook guard's code of src/ declares: its functions, types and variables, which the
    users' build must not hold."""
    inside, outside = set(), set()
    for folder, _, files in os.walk(SRC):
        for name in files:
            if not name.endswith(('.h', '.cpp', '.c', '.inc')):
                continue
            with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as source:
                lines = source.read().split('\n')
            for line, hook in zip(lines, hook_lines(lines)):
                if not hook:
                    outside.update(re.findall(r'\w+', line.split('//')[0]))
                    continue
                match = VARIABLE.match(line) or FUNCTION_POINTER.match(line)
                declared = DECLARED.match(line)
                if match:
                    inside.add(match.group('name'))
                elif declared:
                    inside.add(declared.group('type') or declared.group('function'))
    return inside - outside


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
    for breach in readme_breaches(graph):
        print(breach)
        found += 1
    for folder, _, files in os.walk(SRC):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp', '.c', '.inc')):
                continue
            full = os.path.join(folder, name)
            path = os.path.relpath(full, SRC).replace(os.sep, '/')
            with open(full, encoding='utf-8', errors='replace') as source:
                lines = source.read().split('\n')
            hooked = hook_lines(lines)
            if name.endswith(('.cpp', '.c')):
                for number, variable, what in test_state(lines, hooked):
                    print('src/%s:%d: test state "%s" outside "%s": %s' % (path, number, variable, HOOK_GUARD, what))
                    found += 1
            for number, (line, guarded) in enumerate(zip(lines, hooked), 1):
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
