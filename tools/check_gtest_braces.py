#!/usr/bin/env python3
"""Fails when a test source puts a GoogleTest check alone under an `if` without braces, and no `else`.

The check macros end in an if/else of their own, so g++ (the optimised test build) stops there with
-Werror=dangling-else, while clang (the sanitizer build) says nothing. This check runs in the default test command,
in a fraction of a second, so that such a line fails there too.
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


def problems(path):
    text = strip(path.read_text(encoding="utf-8", errors="replace"))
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


def main():
    files = sorted(p for folder in ("tests", "bench") for p in (ROOT / folder).rglob("*") if p.suffix in (".cpp", ".h"))
    found = [line for path in files for line in problems(path)]
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} GoogleTest checks alone under an unbraced if (g++ stops with -Werror=dangling-else)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
