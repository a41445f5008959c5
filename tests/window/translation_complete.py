#!/usr/bin/env python3
"""Every string the window shows has its zh_CN translation.

Usage: translation_complete.py LUPDATE SOURCES.lst TS_FILE [LUPDATE_OPTION ...]

Runs lupdate over the sources the build translates (window/, and the formats
session/, serial/, config/ and text/ mark with TOLVANE_WORDS or TOLVANE_NOOP)
into a copy of TS_FILE, and fails naming each message that is new or
unfinished there: a string added to the sources without its translation. Each
translation must also keep the placeholders (%1..%9) of its source, so that no
argument is lost or shown twice. Exits 77 when lupdate is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77


def placeholders(text):
    return sorted(set(re.findall(r"%[1-9]", text or "")))


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    lupdate, sources, ts = sys.argv[1:4]
    options = sys.argv[4:]
    if not (os.path.isfile(lupdate) and os.access(lupdate, os.X_OK)):
        print(f"SKIP: lupdate not found at {lupdate} (qt6-l10n-tools, scripts/deps.sh)")
        return SKIP
    problems = []
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, os.path.basename(ts))
        shutil.copyfile(ts, copy)
        run = subprocess.run([lupdate, "@" + sources, *options, "-ts", copy],
                             capture_output=True, text=True, timeout=120,
                             stdin=subprocess.DEVNULL)
        if run.returncode != 0:
            print(run.stdout + run.stderr)
            print("FAIL: lupdate failed")
            return 1
        root = ET.parse(copy).getroot()
    count = 0
    for context in root.iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source")
            translation = message.find("translation")
            kind = translation.get("type") if translation is not None else "missing"
            if kind in ("vanished", "obsolete"):
                continue
            count += 1
            text = translation.text if translation is not None else None
            if kind == "unfinished" or not text:
                problems.append(f"no translation: [{name}] {source!r}")
            elif placeholders(text) != placeholders(source):
                problems.append(f"placeholders differ: [{name}] {source!r} -> {text!r}")
    if count == 0:
        problems.append("lupdate found no message at all: are the sources listed?")
    for p in problems:
        print(p)
    if problems:
        print(f"FAIL: {len(problems)} of {count} messages; add them to {ts} "
              "(cmake --build DIR --target update_translations, then translate; "
              "docs/glossary-zh_CN.md has the terms)")
        return 1
    print(f"OK: {count} messages translated")
    return 0


if __name__ == "__main__":
    sys.exit(main())
