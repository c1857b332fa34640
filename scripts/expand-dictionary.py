#!/usr/bin/env python3
"""Writes every word form a hunspell dictionary accepts without compounding, one per line.

Usage: expand-dictionary.py NAME.aff NAME.dic OUT.txt

The affix rules are applied as hunspell applies them: suffixes (with one further suffix
level through continuation flags), prefixes, and their cross products. Roots or affixes
flagged as needing an affix, forbidden or usable only inside compounds give no form of their
own. Elision prefixes ("l'", "dell'") are written once, with their apostrophe, instead of
being joined to every word they can precede: the reader splits such words itself.
Only forms made of letters and apostrophes are kept (the recogniser never asks for others).
"""
import re
import sys
import unicodedata

WORD = re.compile(r"^[^\W\d_]+(?:'[^\W\d_]+)*'?$")


def read_lines(path, encoding):
    with open(path, "rb") as f:
        for raw in f:
            yield raw.decode(encoding, "replace").rstrip("\r\n")


def detect_encoding(aff_path):
    with open(aff_path, "rb") as f:
        for raw in f:
            m = re.match(rb"^SET\s+(\S+)", raw)
            if m:
                enc = m.group(1).decode("ascii").lower()
                return {"iso8859-1": "latin-1", "iso-8859-1": "latin-1",
                        "iso8859-15": "iso8859-15"}.get(enc, enc)
    return "latin-1"


class Affixes:
    def __init__(self, path):
        self.encoding = detect_encoding(path)
        self.flag_type = "char"
        self.aliases = []
        self.rules = {}  # flag -> (kind, cross, [(strip, add, addflags, condition regex)])
        self.special = {}
        for line in read_lines(path, self.encoding):
            parts = line.split()
            if not parts or parts[0].startswith("#"):
                continue
            key = parts[0]
            if key == "FLAG" and len(parts) > 1:
                self.flag_type = parts[1]
            elif key == "AF" and len(parts) > 1 and not parts[1].isdigit():
                self.aliases.append(parts[1])
            elif key in ("NEEDAFFIX", "ONLYINCOMPOUND", "FORBIDDENWORD", "CIRCUMFIX") \
                    and len(parts) > 1:
                self.special[key] = parts[1]
            elif key in ("PFX", "SFX") and len(parts) >= 4:
                flag = parts[1]
                if flag not in self.rules:
                    # Header: PFX flag cross count
                    self.rules[flag] = (key, parts[2] == "Y", [])
                    continue
                strip = "" if parts[2] == "0" else parts[2]
                add = parts[3]
                addflags = ""
                if "/" in add:
                    add, addflags = add.split("/", 1)
                if add == "0":
                    add = ""
                cond = parts[4] if len(parts) > 4 else "."
                if cond == ".":
                    regex = None
                elif key == "SFX":
                    regex = re.compile("(?:" + cond + ")$")
                else:
                    regex = re.compile("^(?:" + cond + ")")
                self.rules[flag][2].append((strip, add, self.flags(addflags), regex))

    def flags(self, text):
        if not text:
            return set()
        if self.aliases and text.isdigit():
            index = int(text) - 1
            text = self.aliases[index] if 0 <= index < len(self.aliases) else ""
        if self.flag_type == "long":
            return {text[i:i + 2] for i in range(0, len(text) - 1, 2)}
        if self.flag_type == "num":
            return {f for f in text.split(",") if f}
        return set(text)

    def has(self, flags, key):
        return key in self.special and self.special[key] in flags


def apply(rule, word, kind):
    strip, add, addflags, regex = rule
    if kind == "SFX":
        if strip and not word.endswith(strip):
            return None
        if regex and not regex.search(word):
            return None
        return (word[: len(word) - len(strip)] if strip else word) + add
    if strip and not word.startswith(strip):
        return None
    if regex and not regex.search(word):
        return None
    return add + word[len(strip):]


def expand(affixes, word, flags, emit, elisions):
    barred = lambda f: (affixes.has(f, "ONLYINCOMPOUND") or affixes.has(f, "FORBIDDENWORD"))
    if barred(flags):
        return
    if not affixes.has(flags, "NEEDAFFIX") and not affixes.has(flags, "CIRCUMFIX"):
        emit(word)
    suffixed = []  # (form, continuation flags, cross)
    for flag in flags:
        entry = affixes.rules.get(flag)
        if not entry or entry[0] != "SFX":
            continue
        _, cross, rules = entry
        for rule in rules:
            form = apply(rule, word, "SFX")
            if form is None:
                continue
            cont = rule[2]
            if barred(cont):
                continue
            if not affixes.has(cont, "NEEDAFFIX"):
                emit(form)
            suffixed.append((form, cont, cross))
            # A second suffix through the first one's continuation flags.
            for flag2 in cont:
                entry2 = affixes.rules.get(flag2)
                if not entry2 or entry2[0] != "SFX":
                    continue
                for rule2 in entry2[2]:
                    form2 = apply(rule2, form, "SFX")
                    if form2 is not None and not barred(rule2[2]):
                        emit(form2)
    for flag in flags:
        entry = affixes.rules.get(flag)
        if not entry or entry[0] != "PFX":
            continue
        _, cross, rules = entry
        for rule in rules:
            if "'" in rule[1]:  # "l'", or "l'A" for a capital after it
                elisions.add(rule[1][: rule[1].index("'") + 1].lower())
                continue
            form = apply(rule, word, "PFX")
            if form is None or barred(rule[2]):
                continue
            emit(form)
            if not cross:
                continue
            for sform, _, scross in suffixed:
                if scross:
                    pform = apply(rule, sform, "PFX")
                    if pform is not None:
                        emit(pform)
    # Prefixes reached through a suffix's continuation flags ("PFX on a suffixed form").
    for sform, cont, scross in suffixed:
        for flag in cont:
            entry = affixes.rules.get(flag)
            if entry and entry[0] == "PFX":
                for rule in entry[2]:
                    if "'" in rule[1]:
                        elisions.add(rule[1][: rule[1].index("'") + 1].lower())


def main():
    aff, dic, out = sys.argv[1:4]
    affixes = Affixes(aff)
    forms = set()
    elisions = set()

    def emit(form):
        form = unicodedata.normalize("NFC", form.replace("’", "'"))
        if WORD.match(form):
            forms.add(form)

    first = True
    for line in read_lines(dic, affixes.encoding):
        if first:
            first = False
            if line.strip().isdigit():
                continue
        line = line.split("\t", 1)[0].strip()
        if not line or line.startswith("#"):
            continue
        # "word/flags morph" with "\/" for a slash inside the word.
        entry = line.split(" ", 1)[0] if "/" in line.split(" ", 1)[0] else line.split()[0]
        word, flags = entry, ""
        slash = re.search(r"(?<!\\)/", entry)
        if slash:
            word, flags = entry[: slash.start()], entry[slash.end():]
        word = word.replace("\\/", "/")
        expand(affixes, word, affixes.flags(flags), emit, elisions)
    for e in elisions:
        form = unicodedata.normalize("NFC", e.replace("’", "'").lower())
        if WORD.match(form):
            forms.add(form)
    with open(out, "w", encoding="utf-8") as f:
        for form in sorted(forms):
            f.write(form + "\n")


if __name__ == "__main__":
    main()
