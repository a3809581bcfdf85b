"""The catalogue answers of catalogue_bench read in Python the same way: the
arXiv feed with xml.etree.ElementTree, the JSON answers with json, each
item turned into a dict of the same record keys. Prints the records made and
the best time of RUNS (3 when not given) in seconds.

    python3 catalogue_bench.py FOLDER [RUNS]
"""
import json
import os
import re
import sys
import time
import xml.etree.ElementTree as ET

ATOM = "{http://www.w3.org/2005/Atom}"


def norm(element):
    return None if element is None else " ".join("".join(element.itertext()).split())


def name(text):
    text = text.strip()
    if text.startswith("The ") or " " not in text:
        return {"literal": text}
    given, family = text.rsplit(" ", 1)
    return {"given": given.strip(), "family": family}


def arxiv(raw):
    out = []
    for entry in ET.fromstring(raw).findall(ATOM + "entry"):
        address, title = norm(entry.find(ATOM + "id")), norm(entry.find(ATOM + "title"))
        if address is None or title is None or title == "Error":
            continue
        ident = address[address.rfind("/abs/") + 5:] if "/abs/" in address else address
        cut = re.fullmatch(r"(.*)v([0-9]+)", ident, re.S)
        ident = cut.group(1) if cut else ident
        csl = {"type": "article", "title": title, "container-title": "arXiv", "number": "arXiv:" + ident,
               "DOI": "10.48550/arXiv." + ident, "URL": "https://arxiv.org/abs/" + ident}
        names = [norm(a.find(ATOM + "name")) for a in entry.findall(ATOM + "author")]
        names = [name(n) for n in names if n is not None]
        if names:
            csl["author"] = names
        published = norm(entry.find(ATOM + "published"))
        if published and re.fullmatch(r"[+-]?[0-9]+", published[:4]):
            csl["issued"] = {"date-parts": [[int(published[:4])]]}
        out.append({"id": ident, "csl": csl, "source": "arxiv"})
    return out


def crossref(raw):
    out = []
    for item in json.loads(raw)["message"]["items"]:
        csl = {"type": "article-journal" if item.get("type") == "journal-article" else "article",
               "title": item["title"][0], "DOI": item["DOI"]}
        csl["author"] = [{"family": a["family"], "given": a["given"]} if "family" in a else {"literal": a.get("name", "?")}
                         for a in item.get("author", [])]
        csl["issued"] = {"date-parts": [[item["issued"]["date-parts"][0][0]]]}
        csl["container-title"] = item["container-title"][0]
        csl["ISBN"] = item["ISBN"][0]
        for key in ("volume", "issue", "page", "publisher"):
            if isinstance(item.get(key), str):
                csl[key] = item[key]
        out.append({"id": item["DOI"], "csl": csl, "url": "https://doi.org/" + item["DOI"], "source": "crossref"})
    return out


def openalex(raw):
    out = []
    for work in json.loads(raw)["results"]:
        csl = {"type": "article-journal" if work.get("type") == "article" else "book", "title": work["display_name"]}
        names = [name(a["author"]["display_name"]) for a in work["authorships"]
                 if isinstance(a["author"].get("display_name"), str)]
        if names:
            csl["author"] = names
        csl["issued"] = {"date-parts": [[work["publication_year"]]]}
        csl["container-title"] = work["primary_location"]["source"]["display_name"]
        csl["DOI"] = work["doi"].replace("https://doi.org/", "", 1)
        biblio = work["biblio"]
        csl["volume"] = biblio["volume"]
        csl["page"] = biblio["first_page"] + "-" + biblio["last_page"]
        ident = work["id"].rsplit("/", 1)[-1]
        out.append({"id": ident, "csl": csl, "url": "https://openalex.org/" + ident, "source": "openalex"})
    return out


def wikidata(raw, raw_labels):
    labels = json.loads(raw_labels)["entities"]
    out = []
    for item in json.loads(raw)["entities"].values():
        claims = item["claims"]
        value = lambda p: [s["mainsnak"]["datavalue"]["value"] for s in claims.get(p, [])]
        csl = {"type": "book", "title": value("P1476")[0]["text"]}
        csl["author"] = [name(labels[v["id"]]["labels"]["en"]["value"]) for v in value("P50")]
        csl["issued"] = {"date-parts": [[int(value("P577")[0]["time"].lstrip("+")[:4])]]}
        csl["publisher"] = labels[value("P123")[0]["id"]]["labels"]["en"]["value"]
        csl["ISBN"] = value("P212")[0]
        out.append({"id": item["id"], "csl": csl, "url": "https://www.wikidata.org/wiki/" + item["id"], "source": "wikidata"})
    return out


folder = sys.argv[1]
read = lambda name: open(os.path.join(folder, name), "rb").read()
files = {n: read(n) for n in ("arxiv.xml", "crossref.json", "openalex.json", "wikidata.json", "labels.json")}
best, count = None, 0
for _ in range(int(sys.argv[2]) if len(sys.argv) > 2 else 3):
    start = time.perf_counter()
    records = (arxiv(files["arxiv.xml"]) + crossref(files["crossref.json"]) + openalex(files["openalex.json"])
               + wikidata(files["wikidata.json"], files["labels.json"]))
    took = time.perf_counter() - start
    best = took if best is None else min(best, took)
    count = len(records)
print(count, best)
