// Declaration search from the page of the real program: the program's own
// Lean is the fake `lake`, set up from the page first; the page searches
// before there is an index, then a hand-made index in the workspace, then
// the index that a build through the fake reader tool writes.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, pageCaller } from "./webdriver.mjs";
import { binary, leanResources, placeFakeToolchain, put, setUpLeanFromPage } from "./lean-fixture.mjs";

const resources = mkdtempSync(join(tmpdir(), "quorvane-e2e-lean-search-"));
const built = join(resources, "built.jsonl");
let driver;
let inPage;
let workspace;

const search = (query) =>
  inPage(`return await ipc.invoke("lean_search", { project: "packs/college-demos", query: args[0], limit: 1000 });`, query);

before(async () => {
  leanResources(resources);
  put(built, '{"v":3}\n{"n":"Nat.le_of_lt_succ","k":"theorem","m":"Mathlib.Order.Basic"}\n');
  driver = await Driver.start({ binary, env: { QUORVANE_RESOURCES: resources, QUORVANE_FAKE_INDEX: built } });
  inPage = pageCaller(driver);
  workspace = join(placeFakeToolchain(driver), "lean", "packs", "college-demos");
  await setUpLeanFromPage(driver);
});
after(async () => {
  await driver?.stop();
  rmSync(resources, { recursive: true, force: true });
});

test("the page searches the workspace's index, and the index a build writes", async () => {
  const none = await search("comm");
  assert.deepEqual(none.value, { ready: false, stale: false, total: 0, entries: [] }, JSON.stringify(none));

  put(
    join(workspace, ".lake", "quorvane", "index.jsonl"),
    '{"v":3}\n' +
      '{"n":"Nat.add_comm","k":"theorem","m":"Mathlib.Algebra.Group.Basic","d":"Addition is commutative."}\n' +
      '{"n":"Nat.mul_comm","k":"theorem","m":"Mathlib.Algebra.Group.Basic"}\n' +
      '{"n":"Nat.le_refl","k":"theorem","m":"Mathlib.Order.Basic"}\n',
  );
  const found = await search("a + b = b + a");
  assert.equal(found.error, undefined, found.error);
  assert.equal(found.value.ready, true);
  assert.equal(found.value.total, 3);
  assert.deepEqual(found.value.entries.map((e) => e.n), ["Nat.add_comm"]);
  assert.equal(found.value.entries[0].d, "Addition is commutative.");

  const count = await inPage(`return await ipc.invoke("lean_index_build", { project: "packs/college-demos" });`);
  assert.equal(count.value, 1, JSON.stringify(count));
  const after = await search("x < y → x ≤ y");
  assert.deepEqual(after.value.entries.map((e) => e.n), ["Nat.le_of_lt_succ"], JSON.stringify(after));
});
