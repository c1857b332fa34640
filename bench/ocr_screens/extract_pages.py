#!/usr/bin/env python3
"""Whole manual pages as a terminal shows them (justified, definition lists in their columns, long
words broken at their own hyphens), for the screen-reading evaluation of terminal layouts.
Writes pages_it.txt and pages_en.txt: each page's lines as man prints them at MANWIDTH columns,
pages separated by a line holding only a form feed. Run once; the files are kept in the
repository so the set stays fixed."""
import os, subprocess

WIDTH = "80"
PAGES = {
    "it": ["/usr/share/man/it/man1/chage.1.gz", "/usr/share/man/it/man1/gpasswd.1.gz",
           "/usr/share/man/it/man1/apropos.1.gz", "/usr/share/man/it/man1/xxd.1.gz",
           "/usr/share/man/it/man1/manpath.1.gz", "/usr/share/man/it/man1/dpkg-split.1.gz"],
    "en": ["apt-get.8", "dpkg-query.1", "tar.1", "login.defs.5", "find.1", "cp.1"],
}

def render(page):
    args = ["man", "-l", page] if page.startswith("/") else ["man", *reversed(page.rsplit(".", 1))]
    out = subprocess.run(args, capture_output=True, text=True,
                         env=dict(os.environ, MANWIDTH=WIDTH, MAN_KEEP_FORMATTING="")).stdout
    out = subprocess.run(["col", "-bx"], input=out, capture_output=True, text=True).stdout
    lines = out.splitlines()
    # The header and footer lines name the page, not its text.
    return "\n".join(lines[1:-1]).strip("\n")

for lang, pages in PAGES.items():
    texts = [render(p) for p in pages]
    texts = [t for t in texts if t]
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), f"pages_{lang}.txt"), "w") as f:
        f.write("\n\f\n".join(texts) + "\n")
    print(lang, len(texts), "pages", sum(t.count("\n") + 1 for t in texts), "lines")
