"""Reads arXiv Atom feeds with Python's xml.etree.ElementTree and prints, per
entry kept, its id, title, author names and year as JSON: the peer the arXiv
reader's tests compare against.

    python3 arxiv_etree.py FEED...    (one JSON list per feed, one per line)
"""
import json
import re
import sys
import xml.etree.ElementTree as ET

ATOM = "{http://www.w3.org/2005/Atom}"


def text(element):
    if element is None:
        return None
    return " ".join("".join(element.itertext()).split())


def entry_id(address):
    cut = address.rfind("/abs/")
    if cut >= 0:
        address = address[cut + 5:]
    found = re.fullmatch(r"(.*)v([0-9]+)", address, re.S)
    return found.group(1) if found else address


def read(path):
    records = []
    for entry in ET.parse(path).getroot().findall(ATOM + "entry"):
        address = text(entry.find(ATOM + "id"))
        title = text(entry.find(ATOM + "title"))
        if address is None or title is None or title == "Error":
            continue
        names = [text(a.find(ATOM + "name")) for a in entry.findall(ATOM + "author")]
        published = text(entry.find(ATOM + "published"))
        year = None
        if published is not None and re.fullmatch(r"[+-]?[0-9]+", published[:4]):
            year = int(published[:4])
        records.append({"id": entry_id(address), "title": title,
                        "authors": [n for n in names if n is not None], "year": year})
    return records


for feed in sys.argv[1:]:
    print(json.dumps(read(feed), ensure_ascii=False))
