#!/usr/bin/env python3
"""Prose paragraphs for the screen-reading evaluation, taken from the Italian and English manual
pages installed on Debian (man-db, vim, passwd, login...). Writes prose_it.txt and prose_en.txt,
one paragraph a line. Run once; the files are kept in the repository so the set stays fixed."""
import re, subprocess, sys, os

PAGES = ["vim", "man", "passwd", "login", "apropos", "chsh", "chfn", "newgrp", "vimtutor", "xxd",
         "which", "manpath", "whatis", "gpasswd", "chage", "expiry", "sg", "zsoelim"]

def paragraphs(path):
    out = subprocess.run(["man", "-l", path], capture_output=True, text=True,
                         env=dict(os.environ, MANWIDTH="2000")).stdout
    out = subprocess.run(["col", "-b"], input=out, capture_output=True, text=True).stdout
    for line in out.splitlines():
        text = re.sub(r"\s+", " ", line.strip())
        # Sentences of prose: long enough, mostly letters, ending in a full stop.
        if len(text) < 90 or not text.endswith("."):
            continue
        if re.search(r"[{}<>\[\]|/\\_=*]|--|\$", text):
            continue
        letters = sum(c.isalpha() or c == " " for c in text)
        if letters < 0.93 * len(text):
            continue
        if not text[0].isupper():
            continue
        yield text

for lang, root in (("it", "/usr/share/man/it/man1"), ("en", "/usr/share/man/man1")):
    seen, out = set(), []
    for page in PAGES:
        for suffix in (".1.gz", ".1"):
            path = os.path.join(root, page + suffix)
            if os.path.exists(path):
                for p in paragraphs(path):
                    if p not in seen:
                        seen.add(p)
                        out.append(p)
                break
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), f"prose_{lang}.txt"), "w") as f:
        f.write("\n".join(out) + "\n")
    print(lang, len(out), "paragraphs", sum(map(len, out)), "characters")
