// refs_resolve from the page of the real program: the catalogues are
// doubles on loopback (Crossref on 127.0.0.11, arXiv on 127.0.0.12) serving
// recorded answers, named to the program by QUORVANE_TEST_CATALOGUES, a
// door only test builds have.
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
const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-catalogues-"));
const seen = { crossref: [], arxiv: [] };
const servers = [];
let driver;

function serve(address, name, answer) {
  return new Promise((resolve) => {
    const server = createServer((request, response) => {
      seen[name].push(request.url);
      const [status, type, body] = answer(request.url);
      response.writeHead(status, { "Content-Type": type });
      response.end(body);
    });
    server.listen(0, address, () => resolve(server));
    servers.push(server);
  });
}

const inPage = (body, ...args) => pageCaller(driver)(body, ...args);

before(async () => {
  const crossref = await serve("127.0.0.11", "crossref", () => [200, "application/json", readFileSync(join(data, "crossref_work.json"))]);
  const arxiv = await serve("127.0.0.12", "arxiv", () => [200, "application/atom+xml", readFileSync(join(data, "arxiv_search.xml"))]);
  const config = join(scratch, "catalogues.json");
  writeFileSync(config, JSON.stringify({
    catalogues: {
      crossref: `http://127.0.0.11:${crossref.address().port}`,
      arxiv: `http://127.0.0.12:${arxiv.address().port}`,
      // Nothing listens here: a request that strays fails at once.
      dblp: "http://127.0.0.13:9", openalex: "http://127.0.0.14:9", wikidata: "http://127.0.0.15:9",
    },
    sites: { doi_resolver: "resolver.test", arxiv: "arxiv.test" },
    pacing_ms: 0,
  }));
  driver = await Driver.start({ binary, env: { QUORVANE_TEST_CATALOGUES: config, no_proxy: "*" } });
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 60000 });
});
after(async () => {
  await driver?.stop();
  for (const server of servers) server.close();
  rmSync(scratch, { recursive: true, force: true });
});

test("the page resolves a DOI, an arXiv DOI and refuses what is no identifier", async () => {
  const result = await inPage(`
    const doi = await ipc.invoke("refs_resolve", { ident: "10.1000/ab;cd" });
    const arxiv = await ipc.invoke("refs_resolve", { ident: "10.48550/arXiv.2101.00001", project: null });
    let refused;
    try { await ipc.invoke("refs_resolve", { ident: "x" }); } catch (error) { refused = String(error); }
    return { doi, arxiv, refused };
  `);
  assert.equal(result.error, undefined);
  const { doi, arxiv, refused } = result.value;
  // Key order carries no meaning (the wire has them sorted; the page may rebuild the object).
  assert.deepEqual(Object.keys(doi).sort(), ["csl", "fetched", "id", "source", "url"]);
  assert.equal(doi.source, "crossref");
  assert.equal(doi.url, "https://resolver.test/10.1000/ab;cd");
  assert.equal(doi.csl.title, "Groups of order sixteen and their automorphisms");
  assert.equal(arxiv.source, "arxiv");
  assert.equal(arxiv.id, "2101.00001");
  assert.equal(arxiv.url, "https://arxiv.test/abs/2101.00001");
  assert.match(refused, /not an identifier the app knows: x$/);
  assert.deepEqual(seen.crossref, ["/works/10.1000%2Fab%3Bcd"]);
  assert.deepEqual(seen.arxiv, ["/api/query?id_list=2101.00001"]);
});
