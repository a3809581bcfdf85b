#!/usr/bin/env python3
"""Reads a BibTeX file with pybtex, a second, independent reader, and prints
what it found as JSON, for the test that holds our reader against it:

[{"key", "type", "fields": {name: text}, "persons": {role: [[family, given]]}}]

Field texts are pybtex's TeX decoding (latexcodec) with white space collapsed;
a person's family is the "von" and last parts, the given name the first and
middle parts. Exits with status 3 when pybtex is not installed.

    pybtex_dump.py FILE.bib > FILE.pybtex.json
"""
import json
import sys

try:
    from pybtex.database import parse_file
    from pybtex.richtext import Text
except ImportError:
    sys.exit(3)


def plain(latex):
    return " ".join(Text.from_latex(latex).render_as("text").split())


def main(path):
    data = parse_file(path, bib_format="bibtex")
    out = []
    for key, entry in data.entries.items():
        persons = {}
        for role, people in entry.persons.items():
            persons[role.lower()] = [
                [plain(" ".join(p.prelast_names + p.last_names)), plain(" ".join(p.first_names + p.middle_names))]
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
