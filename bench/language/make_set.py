#!/usr/bin/env python3
"""Builds the language-recognition evaluation set from Debian material.

Sources (none of them a translated program catalogue):
  - the archive's translated package descriptions (the Translation-xx indices that apt
    fetches once translations are enabled): short descriptions and description paragraphs;
  - translated manual pages (manpages-xx, extracted with dpkg-deb -x): NAME lines and
    paragraphs rendered by groff;
  - the GNOME desktop help (gnome-user-docs): page titles, summaries and paragraphs;
  - the Debian Administrator's Handbook (debian-handbook): headings and paragraphs;
  - the LibreOffice help in Hindi (libreoffice-help-hi);
  - Thai documentation shipped in emacs-common (the tutorial), xiterm+thai, swath and
    latex-cjk-thai.
Where a source's paragraphs are too short for the long set (the Arabic handbook), consecutive
paragraphs of one page are joined.

Usage: make_set.py --ddtp LISTS_DIR --tree EXTRACTED_ROOT [--tree ...] --out DIR
Writes short.tsv (1-5 words) and long.tsv (one to three sentences), "code<TAB>text".
"""
import argparse
import glob
import gzip
import html
import multiprocessing
import os
import random
import re
import subprocess
from collections import Counter, defaultdict

LANGS = ["it", "en", "fr", "de", "es", "pt", "nl", "pl", "ru", "ja", "ko", "ar", "tr",
         "uk", "id", "sv", "da", "cs", "el", "ro", "hu", "fi", "hi", "th", "vi", "zh-Hans"]
PER_LANG = 100

# Folder or file suffix of each source -> program code.
DDTP = {"it": "it", "en": "en", "fr": "fr", "de": "de", "es": "es", "pt": "pt", "pt%5fBR": "pt",
        "nl": "nl", "pl": "pl", "ru": "ru", "ja": "ja", "ko": "ko", "tr": "tr", "uk": "uk",
        "id": "id", "sv": "sv", "da": "da", "cs": "cs", "el": "el", "ro": "ro", "hu": "hu",
        "fi": "fi", "vi": "vi", "zh%5fCN": "zh-Hans"}
MAN = {"it": "it", "fr": "fr", "de": "de", "es": "es", "pt_BR": "pt", "nl": "nl", "pl": "pl",
       "ru": "ru", "ja": "ja", "tr": "tr", "uk": "uk", "id": "id", "sv": "sv", "da": "da",
       "cs": "cs", "el": "el", "ro": "ro", "hu": "hu", "fi": "fi", "vi": "vi",
       "zh_CN": "zh-Hans"}
HELP = {"C": "en", "it": "it", "fr": "fr", "de": "de", "es": "es", "pt": "pt", "nl": "nl",
        "pl": "pl", "ru": "ru", "ja": "ja", "ko": "ko", "tr": "tr", "uk": "uk", "id": "id",
        "sv": "sv", "da": "da", "cs": "cs", "el": "el", "ro": "ro", "hu": "hu", "fi": "fi",
        "hi": "hi", "vi": "vi", "zh_CN": "zh-Hans"}
HANDBOOK = {"ar-MA": "ar", "en-US": "en", "it-IT": "it", "da-DK": "da", "de-DE": "de",
            "el-GR": "el", "es-ES": "es", "fr-FR": "fr", "id-ID": "id", "ja-JP": "ja",
            "ko-KR": "ko", "nl-NL": "nl", "pl-PL": "pl", "pt-BR": "pt", "ro-RO": "ro",
            "ru-RU": "ru", "sv-SE": "sv", "tr-TR": "tr", "vi-VN": "vi", "zh-CN": "zh-Hans"}

SCRIPT = {"ru": "[\u0400-\u04ff]", "uk": "[\u0400-\u04ff]", "el": "[\u0370-\u03ff\u1f00-\u1fff]",
          "ar": "[\u0600-\u06ff]", "hi": "[\u0900-\u097f]", "th": "[\u0e00-\u0e7f]",
          "ja": "[\u3040-\u30ff\u4e00-\u9fff]", "zh-Hans": "[\u4e00-\u9fff]",
          "ko": "[\uac00-\ud7af\u1100-\u11ff]"}
CJK = {"ja", "zh-Hans", "th"}  # no spaces between words

WORD = re.compile(r"[^\W\d_]+(?:['’][^\W\d_]+)*", re.UNICODE)


def clean(text):
    text = html.unescape(re.sub(r"<[^>]+>", "", text))
    return re.sub(r"\s+", " ", text).strip()


def ddtp_segments(lists_dir):
    for path in glob.glob(os.path.join(lists_dir, "*_main_i18n_Translation-*")):
        suffix = path.rsplit("Translation-", 1)[1]
        if suffix not in DDTP or "security" in path or "updates" in path:
            continue
        lang = DDTP[suffix]
        with open(path, encoding="utf-8", errors="replace") as f:
            record = []
            for line in f:
                if line.startswith("Description-"):
                    yield lang, "short", line.split(":", 1)[1].strip(), "ddtp"
                    record = []
                elif line.startswith(" "):
                    body = line[1:].rstrip("\n")
                    if body == ".":
                        if record:
                            yield lang, "long", " ".join(record), "ddtp"
                        record = []
                    elif body.startswith(("*", "-", "+", "o ")) or line.startswith("  "):
                        record = []  # lists and verbatim blocks are not prose
                    else:
                        record.append(body.strip())
                else:
                    if record:
                        yield lang, "long", " ".join(record), "ddtp"
                    record = []


def render_man(path):
    try:
        out = subprocess.run(["sh", "-c", f"zcat '{path}' | groff -k -man -Tutf8 -P-cbou 2>/dev/null"],
                             capture_output=True, timeout=20).stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return
    section = ""
    block = []
    for line in out.splitlines() + [""]:
        if line and not line.startswith(" "):
            section = line.strip()
            continue
        if line.strip():
            block.append(line.strip())
            continue
        if block:
            text = " ".join(block)
            if section in ("NAME", "NOME", "NAZWA", "NOM", "NAMN", "NAVN", "NIMI", "NÉV",
                           "NAAM", "ИМЯ", "НАЗВА", "名前", "名称", "ΟΝΟΜΑ", "NUME", "AD",
                           "TÊN", "JMÉNO", "NAMA"):
                if " - " in text:
                    yield "short", text.split(" - ", 1)[1]
                elif " — " in text:
                    yield "short", text.split(" — ", 1)[1]
            else:
                yield "long", text
        block = []


def render_page(job):
    lang, page = job
    return [(lang, kind, text, "man") for kind, text in render_man(page)]


def man_segments(root, rng):
    jobs = []
    for folder, lang in MAN.items():
        pages = sorted(glob.glob(os.path.join(root, "usr/share/man", folder, "man*", "*.gz")))
        rng.shuffle(pages)
        jobs += [(lang, page) for page in pages[:100]]
    with multiprocessing.Pool(4) as pool:
        for found in pool.imap(render_page, jobs, chunksize=8):
            yield from found


def libreoffice_segments(root):
    for page in glob.glob(os.path.join(root, "usr/share/libreoffice/help/hi/text/**/*.html"),
                          recursive=True):
        text = open(page, encoding="utf-8", errors="replace").read()
        for tag, body in re.findall(r"<(p|h[1-4])\b[^>]*>(.*?)</\1>", text, re.S):
            yield "hi", "short" if tag.startswith("h") else "long", clean(body), "libreoffice"


def help_segments(root):
    for folder, lang in HELP.items():
        for page in glob.glob(os.path.join(root, "usr/share/help", folder, "gnome-help", "*.page")):
            text = open(page, encoding="utf-8").read()
            text = re.sub(r"<info>.*?</info>", lambda m: " ".join(
                re.findall(r"<desc>.*?</desc>", m.group(0), re.S)), text, flags=re.S)
            for tag, body in re.findall(r"<(title|desc|p)\b[^>]*>(.*?)</\1>", text, re.S):
                if "<code" in body or "<cmd" in body or "<file" in body:
                    continue
                yield lang, "short" if tag in ("title", "desc") else "long", clean(body), "help"


def handbook_segments(root):
    for folder, lang in HANDBOOK.items():
        for page in glob.glob(os.path.join(root, "usr/share/doc/debian-handbook/html", folder, "*.html")):
            text = open(page, encoding="utf-8").read()
            run = []
            for tag, body in re.findall(r"<(p|h[1-4])\b[^>]*>(.*?)</\1>", text, re.S):
                if "<code" in body or "<span class=\"command" in body:
                    continue
                body = clean(re.sub(r"<span class=\"(?:number|label)\">.*?</span>", "", body))
                kind = "short" if tag.startswith("h") else "long"
                yield lang, kind, body, "handbook"
                if lang == "ar" and in_own_script(lang, body, 0.8):
                    run.append(body if body.endswith((".", ":", "؟")) else body + ".")
                    if len(" ".join(run)) >= 120:
                        yield lang, "long", " ".join(run), "handbook-joined"
                        run = []


def thai_segments(root):
    docs = glob.glob(os.path.join(root, "usr/share/emacs/*/etc/tutorials/TUTORIAL.th"))
    docs += [os.path.join(root, "usr/share/doc/xiterm+thai/README.thai-UTF-8.gz"),
            os.path.join(root, "usr/share/doc/swath/NEWS.gz"),
            os.path.join(root, "usr/share/doc/swath/changelog.gz"),
            os.path.join(root, "usr/share/doc/latex-cjk-common/examples/thai_utf8.tex")]
    for path in docs:
        if not os.path.exists(path):
            continue
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rt", encoding="utf-8", errors="replace") as f:
            paragraph = []
            for line in list(f) + [""]:
                line = re.sub(r"\\[a-z]+\{|[{}*#`'>]", " ", line).strip(" -\t\n")
                if len(re.findall(SCRIPT["th"], line)) >= 4:
                    paragraph.append(line)
                    for part in re.split(r"\s{2,}", line):
                        yield "th", "short", part, "thai-docs"
                    continue
                if paragraph:
                    yield "th", "long", " ".join(paragraph), "thai-docs"
                paragraph = []


def letters(text):
    return [c for c in text if c.isalpha()]


def in_own_script(lang, text, share):
    ls = letters(text)
    if not ls:
        return False
    if lang in SCRIPT:
        return len(re.findall(SCRIPT[lang], text)) >= share * len(ls)
    return sum(1 for c in ls if ord(c) < 0x250 or 0x1e00 <= ord(c) <= 0x1eff) >= share * len(ls)


def sentences(text):
    return [s.strip() for s in re.split(r"(?<=[.!?。！？])\s+|(?<=[。！？])", text) if s.strip()]


def word_count(lang, text):
    if lang in CJK:
        # About two characters per word in Chinese and Japanese, three or four in Thai.
        return max(1, round(len(letters(text)) / (3.5 if lang == "th" else 2)))
    return len(WORD.findall(text))


def foreignness(words, english):
    return sum(1 for w in words if w.lower() not in english) / max(1, len(words))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ddtp", required=True)
    ap.add_argument("--tree", action="append", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    rng = random.Random(20261217)

    segments = list(ddtp_segments(args.ddtp))
    for root in args.tree:
        segments += list(man_segments(root, rng))
        segments += list(help_segments(root))
        segments += list(handbook_segments(root))
        segments += list(thai_segments(root))
        segments += list(libreoffice_segments(root))

    # Words seen in English text: a string made only of them tells nothing about its language.
    counts = Counter(w.lower() for lang, kind, text, src in segments if lang == "en"
                     for w in WORD.findall(text))
    english = {w for w, n in counts.items() if n >= 3}

    pools = {kind: defaultdict(lambda: defaultdict(set)) for kind in ("short", "long")}
    for lang, kind, text, src in segments:
        text = text.strip()
        if not text or re.search(r"[/\\_=<>@{}|$%#]|https?:|\.\w{2,4}\b(?!\s)", text):
            continue
        if kind == "long":
            picked = []
            for s in sentences(text):
                picked.append(s)
                if len(" ".join(picked)) >= 120 or len(picked) == 3:
                    break
            text = " ".join(picked)
            if not (60 <= len(text) <= 500) or not in_own_script(lang, text, 0.8):
                continue
            words = WORD.findall(text)
            if lang != "en" and lang not in SCRIPT and foreignness(words, english) < 0.6:
                continue
            pools["long"][lang][src].add(text)
            # A cut of one to five words, as when a phrase is selected inside a sentence.
            for s in sentences(text)[:1]:
                if lang in CJK:
                    n = rng.randint(2, 10)
                    start = rng.randint(0, max(0, len(s) - n))
                    cut = s[start:start + n]
                else:
                    ws = s.split()
                    n = rng.randint(1, 5)
                    start = rng.randint(0, max(0, len(ws) - n))
                    cut = " ".join(ws[start:start + n])
                cut = cut.strip(" ,;:()[]\"'«»“”„.")
                pools["short"][lang]["cut-" + src].add(cut)
        else:
            # Section numbers ("14.7.5.", "A.4.") are the book's, not the language's.
            text = re.sub(r"^(?:[A-Z]\.)?(?:\d+\.)+\d*\s*", "", text).rstrip(".")
            # Identifiers (FakeBRG, myWin, OTBApplicationEngine) belong to no language.
            if re.search(r"\w*[a-z][A-Z]|\b[A-Z]{2,}[a-z]", text) and lang not in SCRIPT:
                continue
            pools["short"][lang][src].add(text)

    with_lines = {}
    for kind in ("short", "long"):
        lines = []
        for lang in LANGS:
            chosen = []
            sources = {s: sorted(t) for s, t in pools[kind][lang].items()}
            for s in sources.values():
                rng.shuffle(s)
            seen = set()
            while len(chosen) < PER_LANG and any(sources.values()):
                for s in sorted(sources):
                    while sources[s] and len(chosen) < PER_LANG:
                        text = sources[s].pop()
                        if text in seen:
                            continue
                        if kind == "short":
                            n = word_count(lang, text)
                            if not (1 <= n <= 5) or not in_own_script(lang, text, 0.9):
                                continue
                            words = WORD.findall(text)
                            if lang != "en" and lang not in SCRIPT and foreignness(words, english) < 0.5:
                                continue
                            if not any(len(w) >= 2 for w in words) and lang not in CJK:
                                continue
                        seen.add(text)
                        chosen.append(text)
                        break
            lines += [f"{lang}\t{t}" for t in chosen]
            with_lines.setdefault(lang, {})[kind] = len(chosen)
        with open(os.path.join(args.out, f"{kind}.tsv"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
    for lang in LANGS:
        print(lang, with_lines[lang])


if __name__ == "__main__":
    main()
