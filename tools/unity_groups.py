#!/usr/bin/env python3
"""Batches the product files of libraries for the sanitizer build's unity build (cmake/Subsystems.cmake).

Arguments: each library's name after "@", then its files (one run for all, since starting the interpreter costs more
than batching a library). Prints one line per file: "<library> <batch> <path>", "<library> alone <path>" for a file
compiled on its own. Files whose names at
file scope (constants, helpers, types, also in `namespace {}`) meet are put in different batches; files with
`using` directives at file scope go after the others of their batch and share it only with files using the same
namespaces; files that include the window system's or GL's headers, or leave a macro defined, compile alone.
A conservative scan of the text, not a parser: a name it takes for file scope only makes batches smaller."""
import os
import re
import sys

BATCH = 16
SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')
ALONE_INCLUDE = re.compile(r'^#include [<"](X11/|EGL/|GL/|GLES|Engine/Gr/Gles3/GlBind\.h)')
DECL_END = re.compile(r'[(=\[;{]')
IDENT = re.compile(r'[A-Za-z_]\w*')
KEYWORDS = {'const', 'constexpr', 'static', 'inline', 'extern', 'unsigned', 'signed', 'int', 'char', 'void', 'bool',
            'float', 'double', 'long', 'short', 'auto', 'operator', 'thread_local', 'volatile', 'noexcept',
            'override', 'final', 'alignas', 'sizeof'}


def scan(path):
    names, qualified, usings, alone = set(), set(), set(), False
    headers = []
    macros = set()
    in_enum = in_statement = False
    with open(path, encoding='utf-8', errors='replace') as f:
        lines = f.read().split('\n')
    for line in lines:
        line = re.sub(r'\s*//.*$', '', line)
        if ALONE_INCLUDE.match(line):
            alone = True
        m = re.match(r'#include "([^"]+)"', line)
        if m:
            headers.append(m.group(1))
        m = re.match(r'#\s*define\s+(\w+)', line)
        if m:
            macros.add(m.group(1))
            continue
        m = re.match(r'#\s*undef\s+(\w+)', line)
        if m:
            macros.discard(m.group(1))
            continue
        if in_statement:
            names.update(re.findall(r'(\w+)\s*(?:\[[^\]]*\])?\s*=(?!=)', line))
            in_statement = not line.rstrip().endswith(';')
            continue
        if in_enum:
            if line.startswith('}'):
                in_enum = False
                continue
            m = re.match(r'\s+([A-Za-z_]\w*)\s*(=|,|$)', line)
            if m:
                names.add(m.group(1))
            continue
        line = re.sub(r'^(\[\[[^\]]*\]\]\s*|template\s*<[^<>]*(<[^<>]*>[^<>]*)*>\s*)+', '', line)
        if not line or line[0] in ' \t}#/)' or line.startswith(('namespace', 'extern "C"', 'template', 'public',
                                                                 'private', 'protected')):
            continue
        m = re.match(r'using\s+namespace\s+([\w:]+)', line)
        if m:
            usings.add(m.group(1))
            continue
        m = re.match(r'using\s+([\w:]+::\w+)\s*;', line)
        if m:
            usings.add(m.group(1))
            continue
        m = re.match(r'(?:typedef\b.*?(\w+)\s*;|using\s+(\w+)\s*=)', line)
        if m:
            names.add(m.group(1) or m.group(2))
            continue
        m = re.match(r'(?:\[\[\w+\]\]\s*)?(?:(?:static|inline|constexpr|const|alignas\([^)]*\))\s+)*'
                     r'(struct|class|union|enum)\b\s*(?:class\s+|struct\s+)?(\w+)?', line)
        if m:
            if m.group(2) and m.group(2) not in KEYWORDS:
                names.add(m.group(2))
            if m.group(1) == 'enum' and '}' not in line:
                in_enum = True
            elif m.group(1) == 'enum':
                names.update(re.findall(r'[{,]\s*([A-Za-z_]\w*)', line))
            if m.group(1) != 'enum' or '{' not in line or not m.group(2):
                # an enum's own name is a name too; a struct's body is not at file scope
                pass
            continue
        end = DECL_END.search(line)
        head = line[:end.start()] if end else line
        head = re.sub(r'<[^<>]*>', '', head).rstrip()
        # A definition qualified by a module's namespace (IFoo::name) is seen by files that use that namespace.
        m = re.search(r'(\bI[A-Z]\w*::|::)?\s*(~?[A-Za-z_]\w*)\s*$', head)
        if m and (not m.group(1) or m.group(1) != '::') and m.group(2) not in KEYWORDS and 'operator' not in head:
            (qualified if m.group(1) else names).add(m.group(2))
        if re.match(r'(static|constexpr|const|inline)\b', line):
            names.update(re.findall(r'(\w+)\s*(?:\[[^\]]*\])?\s*=(?!=)', line))
            # a list of constants may go on over the next lines
            in_statement = '=' in line and not line.rstrip().endswith((';', '{'))
    if macros:
        alone = True
    return names, qualified, frozenset(usings), alone, headers


HEADER_NAMES = {}


def header_names(header):
    """Names a project header declares at namespace scope, which a `using namespace` brings into the batch."""
    if header not in HEADER_NAMES:
        path = os.path.join(SRC, header)
        HEADER_NAMES[header] = scan(path)[0] if os.path.exists(path) else set()
    return HEADER_NAMES[header]


def batch_library(library, files):
    files = sorted(files)
    batches = []  # [names, usings key or None, files]
    for path in files:
        if not os.path.exists(path):  # generated at build time
            print('%s alone %s' % (library, path))
            continue
        names, qualified, usings, alone, headers = scan(path)
        if alone:
            print('%s alone %s' % (library, path))
            continue
        # Names the file's own scope holds meet every name of the batch; names of a module's namespace, defined
        # or brought in by a using directive, meet only those.
        seen = set(qualified)
        if usings:
            for header in headers:
                seen |= header_names(header)
        for batch in batches:
            if (len(batch[3]) < BATCH and not (batch[0] & names) and not (batch[1] & names) and not (seen & batch[0])
                    and (not usings or batch[2] in (None, usings))):
                break
        else:
            batch = [set(), set(), None, []]
            batches.append(batch)
        batch[0] |= names
        batch[1] |= seen
        if usings:
            batch[2] = usings
        batch[3].append((bool(usings), path))
    for index, batch in enumerate(batches):
        # Files with using directives last, so theirs reach no other file.
        for _, path in sorted(batch[3], key=lambda entry: entry[0]):
            print('%s %d %s' % (library, index, path))


def main():
    libraries = []  # [name, files]
    for arg in sys.argv[1:]:
        if arg.startswith('@'):
            libraries.append((arg[1:], []))
        elif libraries:
            libraries[-1][1].append(arg)
        else:
            sys.exit('unity_groups.py: a file before the first @library: ' + arg)
    for library, files in libraries:
        batch_library(library, files)


main()
