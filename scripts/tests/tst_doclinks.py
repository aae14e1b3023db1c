#!/usr/bin/env python3
"""tst_doclinks.py [<repository>]

Checks every relative link of README.md and docs/*.md: the file or folder it
names must be in the repository, and an anchor must name a heading of the
Markdown file it points into, as the hosting sites make anchors of headings.
Links inside code are not links. Prints each broken link and exits with 1.
"""

import functools
import pathlib
import re
import sys

FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.DOTALL)
INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:|^//")


def prose_lines(path):
    """The lines of a Markdown file outside fenced code, with their numbers."""
    inside = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield number, line


def slug(text):
    """A heading's anchor: its text without markup and punctuation, lower case,
    spaces as hyphens."""
    text = CODE_SPAN.sub(lambda match: match.group(2), text)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[^\w\- ]", "", text.lower())
    return text.replace(" ", "-")


@functools.lru_cache(maxsize=None)
def anchors(path):
    """The anchors of a Markdown file's headings; a repeated heading's get
    "-1", "-2", ... after the first."""
    found = set()
    repeats = {}
    for _, line in prose_lines(path):
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        count = repeats.get(base, 0)
        repeats[base] = count + 1
        found.add(base if count == 0 else f"{base}-{count}")
    return found


def paragraphs(path):
    """The paragraphs outside fenced code, each with the number of its first
    line: a link's text may run over a line's end."""
    lines = []
    for number, line in prose_lines(path):
        if lines and (not line.strip() or number != lines[-1][0] + 1):
            yield lines[0][0], "\n".join(text for _, text in lines)
            lines = []
        if line.strip():
            lines.append((number, line))
    if lines:
        yield lines[0][0], "\n".join(text for _, text in lines)


def links(path):
    for first, text in paragraphs(path):
        # Blanked, not removed: a link's place still gives its line.
        text = CODE_SPAN.sub(lambda span: re.sub(r"[^\n]", " ", span.group(0)), text)
        for match in INLINE_LINK.finditer(text):
            yield first + text.count("\n", 0, match.start()), match.group(1)
        for offset, line in enumerate(text.split("\n")):
            match = REFERENCE.match(line)
            if match:
                yield first + offset, match.group(1)


def fault(root, source, target):
    """Why the link is broken, or None."""
    if SCHEME.match(target):
        return None
    name, _, anchor = target.partition("#")
    destination = (source.parent / name).resolve() if name else source
    if destination != root and root not in destination.parents:
        return "leads out of the repository"
    if not destination.exists():
        return "no such file"
    if not anchor:
        return None
    if destination.suffix != ".md":
        return "an anchor into a file that is not Markdown"
    if anchor not in anchors(destination):
        return "no such heading"
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    documents = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    broken = 0
    for document in documents:
        for number, target in links(document):
            reason = fault(root, document, target)
            if reason:
                broken += 1
                print(f"{document.relative_to(root)}:{number}: {target}: {reason}")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
