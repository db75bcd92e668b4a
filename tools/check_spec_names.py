#!/usr/bin/env python3
"""Lists the names the design documents give in backticks for a procedure, type, message or constant of the client
that no whole-word search of src/ finds. A name counts when it is written the way the client's own names are: a
PascalCase name that starts with a module prefix (the first word of a source file family, or one the overview names),
a type with a C, H or I prefix, or an upper-case constant. Found as well: a source file family named by its file, and
a module prefix named alone. Left out, with their reasons (--others lists them): the interfaces of the operating
system that the platform layer stands in for, and a family of names that prose names by its common start. A call that
one document names otherwise is found by the note "Also called X." at its declaration.

    check_spec_names.py [--docs FOLDER] [--others]

Prints each missing name after the document and section that mention it most; fails when any is missing."""
import argparse
import collections
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..'))
SRC = os.path.join(ROOT, 'src')
DOCS = '/work/shared/spec'
TICKED = re.compile(r'`([A-Za-z_][A-Za-z0-9_]*)`')
SECTION = re.compile(r'^# Part ([0-9.]+)')
WORD = re.compile(r'\w+')
# Folders whose file names are not module prefixes of the program: stand-ins for the platform's services and
# third-party code.
NOT_FAMILIES = ('Platform', 'External', os.path.join('Base', 'Os'))
# Module prefixes the overview lists beside the file families.
PREFIXES = {'Frame', 'Fr', 'Evt', 'Text', 'Ctl', 'UiCtl', 'Ui', 'Gm', 'Gr', 'Img', 'Fnt', 'Dx9', 'Gl', 'Mdl', 'Map',
            'Path', 'Pr', 'St', 'Trn', 'Env', 'Zn', 'Shr', 'Ag', 'Av', 'Snd', 'Msg', 'Gc', 'Fc', 'Dn', 'Cmp', 'Cpt',
            'Cps', 'Const'}
# First words of file families that are ordinary words, not prefixes.
NOT_PREFIXES = {'B', 'Types', 'Data', 'List', 'Big', 'Byte', 'Auto', 'Book', 'Sight', 'Observe', 'Wave'}
CAPS = re.compile(r'[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+')
TYPE = re.compile(r'[CHI][A-Z][a-z]\w*')
PASCAL = re.compile(r'([A-Z][a-z]+[0-9]*|[A-Z][0-9]+[a-z]*)(?=[A-Z0-9])\w*')

# A family of names that prose names by its common start ("CharCliOn applies a server message"): a start that ends
# in a verb and begins at least this many names of the sources.
FAMILY = re.compile(r'\w+(On|Get|Set|Send|Enum|Is|Has|Find|Add|Remove)')
FAMILY_MEMBERS = 3
# Names that are not the client's, each rule with its reason.
OTHERS = [
    # The operating system's and its libraries' interfaces, which the platform layer stands in for.
    ('Windows interface', re.compile(
        r'(DS|DSB|DSBCAPS|DSBSTATUS|DSBPLAY|DSSPEAKER|DSSCL|DSERR|DS3D|DS3DALG|WINHTTP|SPI|SECPKG|TF|GUID|LOCALE)_\w+|'
        r'I(Direct\w+|Ks\w+|Stream|Tf\w+)|RtlGetVersion')),
]


def families():
    """The first words of the program's source file families."""
    found = set()
    for folder, dirs, files in os.walk(SRC):
        rel = os.path.relpath(folder, SRC)
        if rel.startswith(NOT_FAMILIES):
            dirs[:] = []
            continue
        for name in files:
            match = re.match(r'([A-Z][a-z]*[0-9]*)[A-Z0-9]', name)
            if match and match.group(1) not in NOT_PREFIXES:
                found.add(match.group(1))
    return found


def kind(name, prefixes):
    """What the name looks like, or None when it is not written as a name of the client."""
    if CAPS.fullmatch(name):
        return 'constant'
    if TYPE.fullmatch(name):
        return 'type'
    match = PASCAL.fullmatch(name)
    if match and (match.group(1) in prefixes or any(name.startswith(p) and name[len(p):len(p) + 1].isupper()
                                                    for p in PREFIXES)):
        return 'procedure'
    return None


def other(name):
    for reason, rule in OTHERS:
        if rule.fullmatch(name):
            return reason
    return None


def source_words():
    """The words of the sources, and their file names without extensions (a file family is named by its file)."""
    words = set()
    for folder, _, files in os.walk(SRC):
        for name in files:
            words.add(name.split('.')[0])
            with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as source:
                words.update(WORD.findall(source.read()))
    return words


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--docs', default=DOCS)
    parser.add_argument('--others', action='store_true', help='list the names left out and why')
    args = parser.parse_args()
    if not os.path.isdir(args.docs):
        print('no documents at %s: nothing to check' % args.docs)
        return 0
    prefixes = families() | PREFIXES
    named_prefixes = set()  # a prefix named alone is no name of its own
    mentions = collections.defaultdict(collections.Counter)  # name -> (document, section) -> mentions
    for doc in sorted(os.listdir(args.docs)):
        if not doc.endswith('.md'):
            continue
        section = ''
        with open(os.path.join(args.docs, doc), encoding='utf-8') as text:
            for line in text:
                match = SECTION.match(line)
                if match:
                    section = match.group(1)
                if line.startswith('- Module prefixes:'):
                    named_prefixes.update(TICKED.findall(line))
                for name in TICKED.findall(line):
                    mentions[name][(doc[:-3], section)] += 1
    words = source_words()
    starts = collections.Counter(word[:n] for word in words for n in range(4, len(word)) if word[n].isupper())
    missing = []
    for name, where in mentions.items():
        if name in words or name in named_prefixes or not kind(name, prefixes):
            continue
        reason = other(name)
        if not reason and FAMILY.fullmatch(name) and starts[name] >= FAMILY_MEMBERS:
            reason = 'family of names'
        if reason:
            if args.others:
                print('%s: %s' % (name, reason))
            continue
        doc, section = where.most_common(1)[0][0]
        missing.append((doc, [int(n) for n in section.split('.') if n], name))
    if args.others:
        return 0
    missing.sort()
    for doc, section, name in missing:
        print('%s %s: %s' % (doc, '.'.join(map(str, section)), name))
    if missing:
        print('%d names are not found in src/' % len(missing))
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
