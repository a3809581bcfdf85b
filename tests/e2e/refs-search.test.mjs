// refs_search and refs_check from the page of the real program: the five
// catalogues are doubles on loopback (127.0.0.11 to 127.0.0.15) serving
// recorded answers, DBLP's answering 503, named to the program by
// QUORVANE_TEST_CATALOGUES, a door only test builds have.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Driver, pageCaller } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const data = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "refs", "tests", "data");
const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-search-"));
const seen = { crossref: [], arxiv: [], dblp: [], openalex: [], wikidata: [] };
const servers = [];
let driver;

const fixture = (name) => readFileSync(join(data, name));
const json = (name) => [200, "application/json", fixture(name)];

// The recorded answers: searches answer their recorded lists, Crossref's
// look-up of 10.1000/ab;cd its recorded work.
const answers = {
  crossref: (url) => (url.startsWith("/works?") ? json("crossref_search.json") : json("crossref_work.json")),
  arxiv: () => [200, "application/atom+xml", fixture("arxiv_search.xml")],
  dblp: () => [503, "application/json", "{}"],
  openalex: () => json("openalex_search.json"),
  wikidata: (url) =>
    url.includes("action=wbsearchentities") ? json("wikidata_search.json")
      : url.includes("props=labels&") ? json("wikidata_labels.json")
      : json("wikidata_entities.json"),
};

function serve(address, name) {
  return new Promise((resolve) => {
    const server = createServer((request, response) => {
      seen[name].push(request.url);
      const [status, type, body] = answers[name](request.url);
      response.writeHead(status, { "Content-Type": type });
      response.end(body);
    });
    server.listen(0, address, () => resolve(server));
    servers.push(server);
  });
}

const inPage = (body, ...args) => pageCaller(driver)(body, ...args);

before(async () => {
  const names = ["crossref", "arxiv", "dblp", "openalex", "wikidata"];
  const catalogues = {};
  for (const [i, name] of names.entries()) {
    const server = await serve(`127.0.0.1${i + 1}`, name);
    catalogues[name] = `http://127.0.0.1${i + 1}:${server.address().port}`;
  }
  const config = join(scratch, "catalogues.json");
  writeFileSync(config, JSON.stringify({ catalogues, sites: { doi_resolver: "resolver.test", arxiv: "arxiv.test" }, pacing_ms: 0 }));
  driver = await Driver.start({ binary, env: { QUORVANE_TEST_CATALOGUES: config, no_proxy: "*" } });
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 60000 });
});
after(async () => {
  await driver?.stop();
  for (const server of servers) server.close();
  rmSync(scratch, { recursive: true, force: true });
});

test("the page's search answers ranked records and the catalogue that failed", async () => {
  const result = await inPage(`return await ipc.invoke("refs_search", { query: "groups of order", limit: 4 });`);
  assert.equal(result.error, undefined);
  const { found, failed } = result.value;
  assert.deepEqual(failed, [["dblp", "503 Service Unavailable"]]);
  // Best first; OpenAlex's two records are works Crossref already gave, and
  // Wikidata's novels share no word with the query.
  assert.deepEqual(found.map((f) => `${f.source} ${f.id}`), [
    "crossref 10.1007/978-1-4612-4176-8",
    "arxiv 2101.00001",
    "crossref 10.4153/cjm-1960-001-2",
    "crossref 10.1090/s0002-9947-1965-0179249-1",
  ]);
  for (const record of found) assert.deepEqual(Object.keys(record).sort(), ["csl", "fetched", "id", "source", "url"]);
  assert.deepEqual(seen.crossref, ["/works?query.bibliographic=groups+of+order&rows=4&select=DOI%2Ctitle%2Cauthor%2Ceditor%2Cissued%2Ccontainer-title%2Cvolume%2Cissue%2Cpage%2Ctype%2Cpublisher%2CISBN"]);
  assert.equal(seen.dblp.length, 1);
});

test("the page's check of an entry a year off answers that it differs, and how", async () => {
  const entry = {
    DOI: "10.1000/ab;cd",
    title: "Groups of order sixteen and their automorphisms",
    author: [{ family: "Noether", given: "Emmy" }],
    issued: { "date-parts": [[2018]] },
  };
  const result = await inPage(`return await ipc.invoke("refs_check", { entry: args[0] });`, entry);
  assert.equal(result.error, undefined);
  const { status, notes, found } = result.value;
  assert.equal(status, "differs");
  assert.deepEqual(notes, ["the catalogue's year is 2019, not 2018"]);
  assert.equal(found.source, "crossref");
  assert.equal(found.url, "https://resolver.test/10.1000/ab;cd");
  assert.equal(seen.crossref.at(-1), "/works/10.1000%2Fab%3Bcd");
});
