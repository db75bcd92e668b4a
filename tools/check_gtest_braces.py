#!/usr/bin/env python3
"""Fails when a test source holds what g++ (the optimised test build, warnings as errors) refuses and clang (the
sanitizer build) lets pass, so that the default test command fails there too, in a second:
- a GoogleTest check alone under an `if` without braces, and no `else`: the check macros end in an if/else of their
  own (-Werror=dangling-else);
- a conditional expression between an enumerator of an unscoped enum whose values promote to unsigned (`: unsigned`,
  `: uint32_t`) and a plain integer literal, `c ? FLAG : 0` (-Wextra: "enumerated and non-enumerated type in
  conditional expression").
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHECK = re.compile(r"\s*(EXPECT|ASSERT)_[A-Z0-9_]+\s*\(")
IF = re.compile(r"\bif\b")


def strip(text):
    """Blanks comments and the insides of string and character literals, keeping offsets and lines."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out[i:j] = " " * (j - i)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out[i:j] = [ch if ch == "\n" else " " for ch in text[i:j]]
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out[i + 2 : j - 1] = [ch if ch == "\n" else " " for ch in text[i + 2 : j - 1]]
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out[i + 1 : j] = " " * (j - i - 1)
            i = j + 1
        else:
            i += 1
    return "".join(out)


def close_paren(text, i):
    """The offset after the parenthesis that closes the one at i."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == "(":
            depth += 1
        elif text[j] == ")":
            depth -= 1
            if depth == 0:
                return j + 1
    return len(text)


def statement_end(text, at):
    """The offset after the `;` that ends the statement starting at `at` (outside any parentheses)."""
    depth = 0
    for j in range(at, len(text)):
        if text[j] in "([{":
            depth += 1
        elif text[j] in ")]}":
            depth -= 1
        elif text[j] == ";" and depth == 0:
            return j + 1
    return len(text)


def problems(path, text):
    found = []
    for m in IF.finditer(text):
        if text[text.rfind("\n", 0, m.start()) + 1 : m.start()].strip() == "#":
            continue  # the preprocessor's #if
        at = m.end()
        if text[at:].lstrip().startswith("constexpr"):
            at = text.index("constexpr", at) + len("constexpr")
        at = text.find("(", at)
        if at < 0:
            continue
        at = close_paren(text, at)
        if not CHECK.match(text, at):
            continue
        # With an else of its own the if is unambiguous; without one, the check's inner else could be taken for it.
        if re.match(r"\s*else\b", text[statement_end(text, at) :]):
            continue
        line = text.count("\n", 0, m.start()) + 1
        found.append(f"{path.relative_to(ROOT)}:{line}: a check alone under an `if` needs braces")
    return found


# An unscoped enum whose type promotes to unsigned, and one of its enumerators.
UNSIGNED_ENUM = re.compile(
    r"\benum\s+(?:[A-Za-z_]\w*\s*)?:\s*(?:unsigned(?:\s+int)?|uint32_t|uint64_t|uintptr_t|size_t)\s*\{([^}]*)\}"
)
ENUMERATOR = re.compile(r"\s*([A-Za-z_]\w*)")
# `? NAME : 7` or `? 7 : NAME`, the literal without a suffix (an int).
CONDITIONAL = re.compile(
    r"\?\s*([A-Za-z_]\w*)\s*:(?!:)\s*\d+(?![\w.])|\?\s*\d+(?![\w.])\s*:(?!:)\s*([A-Za-z_]\w*)\b(?!\s*[(\[.:])"
)


def unsigned_enumerators(text):
    items = (item for e in UNSIGNED_ENUM.finditer(text) for item in e.group(1).split(","))
    return {m.group(1) for item in items if (m := ENUMERATOR.match(item))}


def mixed_conditionals(path, text, enumerators):
    """Conditionals of an enumerator that a header or the file itself declares and an int literal; a name the file
    declares otherwise (a constant of its own) is not that enumerator."""
    own = unsigned_enumerators(text)
    found = []
    for m in CONDITIONAL.finditer(text):
        name = m.group(1) or m.group(2)
        if name in own or (name in enumerators and not re.search(r"\b" + name + r"\s*=", text)):
            line = text.count("\n", 0, m.start()) + 1
            found.append(f"{path.relative_to(ROOT)}:{line}: `{m.group(0)}` mixes an enumerator and an int (cast one)")
    return found


def main():
    files = sorted(p for folder in ("tests", "bench") for p in (ROOT / folder).rglob("*") if p.suffix in (".cpp", ".h"))
    texts = {p: strip(p.read_text(encoding="utf-8", errors="replace")) for p in files}
    found = [line for path in files for line in problems(path, texts[path])]
    enumerators = set()
    for header in (p for folder in ("src", "tests") for p in (ROOT / folder).rglob("*.h")):
        text = texts.get(header) or header.read_text(encoding="utf-8", errors="replace")
        if "enum" in text:
            enumerators |= unsigned_enumerators(texts.get(header) or strip(text))
    mixed = [line for path in files for line in mixed_conditionals(path, texts[path], enumerators)]
    for line in found + mixed:
        print(line)
    if found:
        print(f"{len(found)} GoogleTest checks alone under an unbraced if (g++ stops with -Werror=dangling-else)")
    if mixed:
        print(f"{len(mixed)} conditionals of an unsigned enumerator and an int (g++ -Wextra stops there)")
    return 1 if found or mixed else 0


if __name__ == "__main__":
    sys.exit(main())
