#!/usr/bin/env python3
"""Reads a BibTeX file with pybtex, a second, independent reader, and prints
what it found as JSON, for the test that holds our reader against it:

[{"key", "type", "fields": {name: text},
  "persons": {role: [{"first", "von", "last", "jr"}]}}]

Field texts are pybtex's TeX decoding (latexcodec) with white space collapsed;
a person's "first" is pybtex's first and middle names, "von" its pre-last
names, "jr" its lineage. pybtex runs in its lenient mode, so a name with too
many commas is read (with a warning on standard error) rather than refused.
Exits with status 3 when pybtex is not installed.

    pybtex_dump.py FILE.bib > FILE.pybtex.json
"""
import json
import sys

try:
    import pybtex.errors
    from pybtex.database import parse_file
    from pybtex.richtext import Text
except ImportError:
    sys.exit(3)


def plain(latex):
    return " ".join(Text.from_latex(latex).render_as("text").split())


def main(path):
    pybtex.errors.set_strict_mode(False)
    data = parse_file(path, bib_format="bibtex")
    out = []
    for key, entry in data.entries.items():
        persons = {}
        for role, people in entry.persons.items():
            persons[role.lower()] = [
                {
                    "first": plain(" ".join(p.first_names + p.middle_names)),
                    "von": plain(" ".join(p.prelast_names)),
                    "last": plain(" ".join(p.last_names)),
                    "jr": plain(" ".join(p.lineage_names)),
                }
                for p in people
            ]
        out.append({
            "key": key,
            "type": entry.type.lower(),
            "fields": {name.lower(): plain(value) for name, value in entry.fields.items()},
            "persons": persons,
        })
    json.dump(out, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main(sys.argv[1])
