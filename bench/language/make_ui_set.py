#!/usr/bin/env python3
"""Builds the UI-string evaluation sets from the translation catalogues installed on a Debian
system (/usr/share/locale/*/LC_MESSAGES/*.mo): the kind of short text a user selects in a
program's window.

Every string is cleaned of format directives, accelerators and trailing punctuation, and kept
when it has 1-5 words (CJK and Thai: 2-12 characters). English comes from the catalogues' own
source strings. Catalogues of names (countries, languages, scripts, currencies, keyboard
layouts) are left out: a name belongs to no language.

Each set is split by a digest of its text into a "dev" half, which may be looked at while
working on the recogniser, and a "held" half, which is only scored. Sets, per failure class:
  short      - any short string, 40 per language and half
  mixed      - a non-Latin-script string that carries Latin tokens ("FLAC", "Ogg Vorbis")
  han        - Chinese strings of Han characters only, and Japanese ones for the other side
  technical  - a Latin-script string with a token of digits, dots, dashes, capitals only or
               inner capitals ("Format .insn invalide", "paquet RPM")
  neighbours - strings of the languages with a close neighbour (pt, sv, da, id, ro, cs, nl)
The "short" and "technical" classes also get a larger dev-only set, "short-more" and
"technical-more", of strings from the dev half that the smaller sets did not draw: 40 strings a
language show too few of the rarer faults (an Italian string missed, a foreign technical string
taken for Italian). They have no held half: the held sets above stay as they are.

With --rest REST_DIR it also writes every dev string of those two classes that no set above
drew, Latin-script languages only, to REST_DIR/ui/short-rest.dev.tsv and
technical-rest.dev.tsv (some 116,000 and 16,000 strings: too many for every run of the
benchmark, score them with bench_language REST_DIR when a rule's cost must show in the
hundreds).

Usage: make_ui_set.py OUT_DIR [--rest REST_DIR]
"""
import glob
import hashlib
import os
import random
import re
import struct
import sys
from collections import defaultdict

LOCALES = {"it": "it", "fr": "fr", "de": "de", "es": "es", "pt": "pt", "pt_BR": "pt",
           "nl": "nl", "pl": "pl", "ru": "ru", "ja": "ja", "ko": "ko", "ar": "ar", "tr": "tr",
           "uk": "uk", "id": "id", "sv": "sv", "da": "da", "cs": "cs", "el": "el", "ro": "ro",
           "hu": "hu", "fi": "fi", "hi": "hi", "th": "th", "vi": "vi", "zh_CN": "zh-Hans"}
NAMES = re.compile(r"^(iso_|xkeyboard-config|tzdata)")
NON_LATIN = {"ru", "uk", "ja", "ko", "ar", "el", "hi", "th", "zh-Hans"}
NO_SPACES = {"ja", "zh-Hans", "th"}
NEIGHBOURS = {"pt", "sv", "da", "id", "ro", "cs", "nl"}
PER_HALF = {"short": 40, "mixed": 40, "han": 60, "technical": 40, "neighbours": 60}
# The larger dev-only sets: strings per language, Italian's own count apart.
MORE = {"short": (100, 400), "technical": (400, 300)}

DIRECTIVE = re.compile(r"%(?:\d+\$)?[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|q|j|z|t|I)?"
                       r"[diouxXeEfFgGaAcspnm%]|%[A-Za-z_]+%|\$\{?\w+\}?|\{[\w.]*\}|<[^>]+>")
TECHNICAL = re.compile(r"\d|\.|-|^[A-Z]{2,}$|^\w+[a-z][A-Z]")
LATIN_TOKEN = re.compile(r"[A-Za-z]{2,}")


def read_mo(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 28:
        return
    magic = struct.unpack("<I", data[:4])[0]
    endian = "<" if magic == 0x950412de else ">"
    _, count, originals, translations = struct.unpack(endian + "4I", data[4:20])
    for i in range(count):
        olen, ooff = struct.unpack(endian + "2I", data[originals + 8 * i: originals + 8 * i + 8])
        tlen, toff = struct.unpack(endian + "2I", data[translations + 8 * i:
                                                       translations + 8 * i + 8])
        source = data[ooff:ooff + olen].split(b"\0")[0]
        target = data[toff:toff + tlen].split(b"\0")[0]
        if not source:
            continue
        if b"\x04" in source:  # context
            source = source.split(b"\x04", 1)[1]
        try:
            yield source.decode("utf-8"), target.decode("utf-8")
        except UnicodeDecodeError:
            continue


def clean(text):
    text = DIRECTIVE.sub(" ", text)
    text = text.replace("_", "").replace("&", "")
    text = re.sub(r"\s+", " ", text).strip()
    text = text.strip(" :.…,;!?\"'()[]*-")
    return text


def short_enough(text, language):
    if not re.search(r"[^\W\d_]", text):
        return False
    if language in NO_SPACES:
        letters = len(re.findall(r"[^\W\d_]", text))
        return 2 <= letters <= 12 and len(text.split()) <= 3
    return 1 <= len(text.split()) <= 5 and len(text) <= 60


def half(text):
    return "dev" if hashlib.sha1(text.encode()).digest()[0] % 2 == 0 else "held"


def main():
    out = sys.argv[1]
    strings = defaultdict(set)
    for folder, language in LOCALES.items():
        for path in glob.glob("/usr/share/locale/%s/LC_MESSAGES/*.mo" % folder):
            if NAMES.match(os.path.basename(path)):
                continue
            for source, target in read_mo(path):
                t = clean(target)
                if t and t != clean(source) and short_enough(t, language):
                    strings[language].add(t)
                s = clean(source)
                if s and short_enough(s, "en") and re.fullmatch(r"[\x20-\x7e]+", s):
                    strings["en"].add(s)
    # A text found in several languages' catalogues (untranslated, or a name) is no one's.
    owners = defaultdict(set)
    for language, texts in strings.items():
        for t in texts:
            owners[t].add(language)
    sets = defaultdict(list)
    for language in sorted(strings):
        for t in sorted(strings[language]):
            if len(owners[t]) > 1:
                continue
            classes = ["short"]
            if language in NON_LATIN and LATIN_TOKEN.search(t) and \
                    re.search(r"[^\W\d_A-Za-z]", t):
                classes.append("mixed")
            if language in ("zh-Hans", "ja") and re.fullmatch(r"[\u4e00-\u9fff\s\W\d]+", t) \
                    and re.search(r"[\u4e00-\u9fff]", t):
                classes.append("han")
            if language not in NON_LATIN and any(TECHNICAL.search(w) for w in t.split()) \
                    and any(w.islower() and len(w) > 2 for w in t.split()):
                classes.append("technical")
            if language in NEIGHBOURS:
                classes.append("neighbours")
            for c in classes:
                sets[(c, half(t), language)].append(t)
    rng = random.Random(26)
    files = defaultdict(list)
    drawn = set()
    for (c, h, language), texts in sorted(sets.items()):
        rng.shuffle(texts)
        for t in texts[:PER_HALF[c]]:
            files["%s.%s.tsv" % (c, h)].append("%s\t%s" % (language, t))
            drawn.add(t)
    # Their own generator, so that the sets above come out as before.
    more = random.Random(2026)
    for (c, h, language), texts in sorted(sets.items()):
        if h != "dev" or c not in MORE:
            continue
        rest = sorted(t for t in texts if t not in drawn)
        more.shuffle(rest)
        count = MORE[c][1] if language == "it" else MORE[c][0]
        for t in rest[:count]:
            files["%s-more.dev.tsv" % c].append("%s\t%s" % (language, t))
    os.makedirs(out, exist_ok=True)
    for name, lines in files.items():
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        print(name, len(lines))
    if "--rest" in sys.argv:
        write_rest(sys.argv[sys.argv.index("--rest") + 1], sets, files)


def write_rest(folder, sets, files):
    used = set(line.split("\t", 1)[1] for lines in files.values() for line in lines)
    rest = defaultdict(list)
    for (c, h, language), texts in sorted(sets.items()):
        if h != "dev" or c not in MORE or language in NON_LATIN:
            continue
        for t in sorted(texts):
            if t not in used:
                rest["%s-rest.dev.tsv" % c].append("%s\t%s" % (language, t))
    os.makedirs(os.path.join(folder, "ui"), exist_ok=True)
    for name in ("short.tsv", "long.tsv"):  # bench_language reads these too
        open(os.path.join(folder, name), "a").close()
    for name, lines in rest.items():
        with open(os.path.join(folder, "ui", name), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        print(name, len(lines))


if __name__ == "__main__":
    main()
