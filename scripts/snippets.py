"""Keeps the README's code blocks the text of the programs in examples/ (run through scripts/snippets).

A quoted block is a fenced code block on the line right after a comment that names its source:

    <!-- snippet: examples/cached_item.cpp cached-item -->

Its text is every region of that file between a line `// [snippet: cached-item]` and the next line
`// [end snippet]` (`# [snippet: ...]` in CMake files), in file order, each without the indentation its
lines share, the regions separated by one blank line. So an include at the top of a file and the lines
that use it in main() can make one block.

Without arguments, checks: every quoted block is its source's text, every region is quoted somewhere, and
every C++ block of the README is quoted (nothing hand-written that no compiler sees). Prints a diff or a
reason per problem and exits 1 if there is any. With --fix, first rewrites every quoted block from its
source, then checks what is left. --root DIR works on DIR/README.md and the files it names (tests use it).
"""

import argparse
import difflib
import os
import re
import sys

README_MARKER = re.compile(r"^<!-- snippet: (\S+) ([\w-]+) -->\s*$")
REGION_START = re.compile(r"^\s*(?://|#) \[snippet: ([\w-]+)\]\s*$")
REGION_END = re.compile(r"^\s*(?://|#) \[end snippet\]\s*$")
FENCE = re.compile(r"^```")
CPP_FENCE = re.compile(r"^```(cpp|c\+\+|cxx)\s*$")


class Problems:
    def __init__(self):
        self.messages = []

    def add(self, where, message):
        self.messages.append(f"{where}: {message}")


def dedent(lines):
    indents = [len(line) - len(line.lstrip(" ")) for line in lines if line.strip()]
    cut = min(indents, default=0)
    return [line[cut:] if line.strip() else "" for line in lines]


def read_regions(path, shown, problems):
    """Every region of the file, as {name: [lines of all its regions, joined]}."""
    regions = {}
    current = None
    start = 0
    with open(path, encoding="utf-8") as file:
        lines = file.read().splitlines()
    for number, line in enumerate(lines, 1):
        if REGION_START.match(line):
            if current is not None:
                problems.add(f"{shown}:{number}", f"a region starts inside region '{current}' (line {start})")
            current, start, body = REGION_START.match(line).group(1), number, []
        elif REGION_END.match(line):
            if current is None:
                problems.add(f"{shown}:{number}", "a region ends that never started")
                continue
            piece = dedent(body)
            if current in regions:
                regions[current] += [""] + piece
            else:
                regions[current] = piece
            current = None
        elif current is not None:
            body.append(line)
    if current is not None:
        problems.add(f"{shown}:{start}", f"region '{current}' has no end")
    return regions


def find_blocks(readme_lines, problems):
    """The quoted blocks: (source, name, line index of the opening fence, index of the closing fence)."""
    blocks = []
    quoted_fences = set()
    for index, line in enumerate(readme_lines):
        match = README_MARKER.match(line)
        if not match:
            continue
        opening = index + 1
        if opening >= len(readme_lines) or not FENCE.match(readme_lines[opening]):
            problems.add(f"README.md:{index + 1}", "a snippet comment without a code block on the next line")
            continue
        closing = next((i for i in range(opening + 1, len(readme_lines)) if FENCE.match(readme_lines[i])), None)
        if closing is None:
            problems.add(f"README.md:{opening + 1}", "a code block that never closes")
            continue
        blocks.append((match.group(1), match.group(2), opening, closing))
        quoted_fences.add(opening)

    # Every C++ block must be quoted; fences pair up in order, so only opening fences are looked at.
    inside = False
    for index, line in enumerate(readme_lines):
        if not FENCE.match(line):
            continue
        if not inside and CPP_FENCE.match(line) and index not in quoted_fences:
            problems.add(f"README.md:{index + 1}", "a C++ block that quotes no example: add a snippet comment")
        inside = not inside
    return blocks


def main():
    parser = argparse.ArgumentParser(description="Checks (or with --fix rewrites) the README's quoted snippets.")
    parser.add_argument("--fix", action="store_true", help="rewrite the quoted blocks from their sources")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    arguments = parser.parse_args()
    root = os.path.abspath(arguments.root)
    readme_path = os.path.join(root, "README.md")
    problems = Problems()

    with open(readme_path, encoding="utf-8") as file:
        readme_lines = file.read().splitlines()
    blocks = find_blocks(readme_lines, problems)

    # Every file under examples/ with regions, and every file the README names.
    sources = {}
    examples_dir = os.path.join(root, "examples")
    candidates = set()
    if os.path.isdir(examples_dir):
        for directory, _, files in os.walk(examples_dir):
            candidates.update(os.path.relpath(os.path.join(directory, f), root) for f in files)
    candidates.update(source for source, _, _, _ in blocks)
    for source in sorted(candidates):
        path = os.path.join(root, source)
        if os.path.isfile(path):
            sources[source] = read_regions(path, source, problems)

    # Back to front, so that a rewritten block does not move the ones still to do.
    used = set()
    stale = []
    for source, name, opening, closing in reversed(blocks):
        where = f"README.md:{opening + 1}"
        if source not in sources:
            problems.add(where, f"quotes {source}, which does not exist")
            continue
        if name not in sources[source]:
            problems.add(where, f"quotes '{name}', which {source} has no region of")
            continue
        used.add((source, name))
        expected = sources[source][name]
        actual = readme_lines[opening + 1 : closing]
        if actual == expected:
            continue
        if arguments.fix:
            readme_lines[opening + 1 : closing] = expected
            print(f"{where}: rewritten from {source} '{name}'")
        else:
            diff = difflib.unified_diff(actual, expected, f"README.md:{opening + 2}", f"{source} [{name}]", lineterm="")
            stale.append("\n".join(diff))
    for source, regions in sorted(sources.items()):
        for name in sorted(regions):
            if (source, name) not in used:
                problems.add(source, f"region '{name}' is quoted nowhere in the README")

    if arguments.fix:
        with open(readme_path, "w", encoding="utf-8") as file:
            file.write("\n".join(readme_lines) + "\n")
    for diff in reversed(stale):
        print(diff)
    for message in problems.messages:
        print(message)
    if stale:
        print(f"{len(stale)} README block(s) differ from their examples: scripts/snippets --fix rewrites them")
    if stale or problems.messages:
        return 1
    print(f"README snippets: {len(blocks)} blocks, each its example's text")
    return 0


if __name__ == "__main__":
    sys.exit(main())
