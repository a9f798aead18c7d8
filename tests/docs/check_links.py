#!/usr/bin/env python3
"""Checks the relative links of the project's Markdown pages.

Every link and image in README.md, docs/*.md, bench/README.md and
tests/cases/README.md whose target is not a web address must name a file or
folder of the source tree, and a "#anchor" must name a heading of the
Markdown page it points into, spelt as GitHub spells a heading's anchor.
Links inside code blocks and code spans are not links.

    check_links.py SOURCE_DIR      check the pages; exit 1 on a dead link
    check_links.py --self-test     check the checker on pages it writes
"""

import os
import re
import sys
import tempfile

PAGES = ["README.md", "docs/*.md", "bench/README.md", "tests/cases/README.md"]

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)[ \t]*#*[ \t]*$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
# [text](target) and ![alt](target); the text may hold one level of [...].
INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEF = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HTML_ANCHOR = re.compile(r"<a\s+(?:name|id)=\"([^\"]+)\"", re.IGNORECASE)
EXTERNAL = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def prose_lines(text):
    """The page's lines outside fenced code blocks, with their numbers."""
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        m = FENCE.match(line)
        if fence:
            if m and m.group(1)[0] == fence[0] and len(m.group(1)) >= len(fence):
                fence = None
            continue
        if m:
            fence = m.group(1)
            continue
        yield number, line


def heading_text(raw):
    """The text GitHub renders for a heading's Markdown."""
    text = CODE_SPAN.sub(lambda m: m.group(2).strip(), raw)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)  # links keep their text
    text = re.sub(r"<[^>]+>", "", text)  # inline HTML
    text = re.sub(r"(\*\*|\*)(.+?)\1", r"\2", text)  # emphasis (underscores stay)
    return text


def slug(text):
    """GitHub's anchor of a heading: lower case, punctuation dropped, blanks as '-'."""
    text = heading_text(text).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text):
    """Every anchor a page offers: its headings (repeats numbered -1, -2, ...)."""
    seen = {}
    result = set()
    for _, line in prose_lines(text):
        result.update(HTML_ANCHOR.findall(line))
        m = HEADING.match(line)
        if not m:
            continue
        base = slug(m.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        result.add(base if count == 0 else f"{base}-{count}")
    return result


def links(text):
    """The (line number, target) of every link of the page's prose."""
    for number, line in prose_lines(text):
        m = REFERENCE_DEF.match(line)
        if m:
            yield number, m.group(1)
            continue
        prose = CODE_SPAN.sub("", line)
        for m in INLINE_LINK.finditer(prose):
            yield number, m.group(1)


def dead_links(root, page, read=lambda p: open(p, encoding="utf-8").read()):
    """The messages for the dead links of one page (a path below root)."""
    problems = []
    here = os.path.dirname(os.path.join(root, page))
    real_root = os.path.realpath(root)
    for number, target in links(read(os.path.join(root, page))):
        if not target or EXTERNAL.match(target):
            continue
        path, _, anchor = target.partition("#")
        where = f"{page}:{number}: {target}"
        full = os.path.normpath(os.path.join(here, path)) if path else os.path.join(root, page)
        if os.path.commonpath([real_root, os.path.realpath(full)]) != real_root:
            problems.append(f"{where}: leads out of the source tree")
            continue
        if not os.path.exists(full):
            problems.append(f"{where}: no such file")
            continue
        if not anchor:
            continue
        if not full.endswith(".md") or os.path.isdir(full):
            problems.append(f"{where}: an anchor into a page that is not Markdown")
        elif anchor not in anchors(read(full)):
            problems.append(f"{where}: no heading with this anchor")
    return problems


def pages(root):
    import glob

    found = []
    for pattern in PAGES:
        matches = sorted(glob.glob(os.path.join(root, pattern)))
        if not matches:
            raise SystemExit(f"no page matches {pattern} below {root}")
        found += [os.path.relpath(m, root) for m in matches]
    return found


def check(root):
    problems = []
    checked = pages(root)
    for page in checked:
        problems += dead_links(root, page)
    for p in problems:
        print(p)
    print(f"{len(checked)} pages checked, {len(problems)} dead links")
    return 1 if problems else 0


# Each case: pages to write {path: text}, the page checked, how many dead links.
SELF_TEST_CASES = [
    ("a file that exists", {"a.md": "[b](b.md)\n", "b.md": "# B\n"}, 0),
    ("a file that does not", {"a.md": "[b](c.md)\n", "b.md": "# B\n"}, 1),
    ("an image that does not exist", {"a.md": "![pic](docs/pic.png)\n"}, 1),
    ("a folder", {"a.md": "[d](d/)\n", "d/x.md": "x\n"}, 0),
    ("a heading's anchor", {"a.md": "[b](b.md#one-two)\n", "b.md": "## One two\n"}, 0),
    ("an anchor no heading has", {"a.md": "[b](b.md#three)\n", "b.md": "## One two\n"}, 1),
    ("an anchor in the same page", {"a.md": "# Top\n[up](#top)\n[x](#nowhere)\n"}, 1),
    ("punctuation and code in a heading",
     {"a.md": "[n](#networks---prefix) [r](#reports-over-any-period-loomtabulator-history)\n"
              "## Networks: `--prefix`\n## Reports over any period: loomtabulator-history\n"}, 0),
    ("underscores kept, emphasis dropped",
     {"a.md": "[k](#history_partners-and-more) [w](#what-is-kept)\n"
              "## `HISTORY_PARTNERS` and more\n## **What** is *kept*\n"}, 0),
    ("repeated headings numbered",
     {"a.md": "[1](#notes) [2](#notes-1) [3](#notes-2)\n## Notes\n## Notes\n"}, 1),
    ("a heading inside a code block is none",
     {"a.md": "[x](#inside)\n```\n# inside\n```\n"}, 1),
    ("links in code blocks and spans are none",
     {"a.md": "```md\n[x](gone.md)\n```\n`[y](gone.md)`\n~~~\n[z](gone.md)\n~~~\n"}, 0),
    ("web and mail addresses are not checked",
     {"a.md": "[w](https://example.invalid/x) [m](mailto:a@example.invalid)\n"}, 0),
    ("a reference definition", {"a.md": "[b][r]\n\n[r]: gone.md\n"}, 1),
    ("a link out of the tree", {"a.md": "[up](../outside.md)\n"}, 1),
    ("an anchor into a file that is no page", {"a.md": "[c](c.txt#x)\n", "c.txt": "x\n"}, 1),
    ("a link with a title", {"a.md": "[b](b.md \"B\")\n", "b.md": "# B\n"}, 0),
    ("link text with brackets", {"a.md": "[see [b]](gone.md)\n"}, 1),
]


def self_test():
    failures = 0
    for name, files, expected in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as parent:
            root = os.path.join(parent, "tree")
            for path, text in files.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(text)
            found = dead_links(root, "a.md")
            if len(found) != expected:
                failures += 1
                print(f"FAIL {name}: expected {expected} dead links, found {found}")
    print(f"{len(SELF_TEST_CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(check(sys.argv[1]))
