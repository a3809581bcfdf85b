// The search page of the real program as the reader uses it: typing in its
// field, the Mathlib group offering to build the index, the build through
// the fake reader tool, and the hits of the index it wrote.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver } from "./webdriver.mjs";
import { binary, leanResources, placeFakeToolchain, put, setUpLeanFromPage } from "./lean-fixture.mjs";

const resources = mkdtempSync(join(tmpdir(), "quorvane-e2e-search-page-"));
const built = join(resources, "built.jsonl");
let driver;

before(async () => {
  leanResources(resources);
  put(
    built,
    '{"v":3}\n' +
      '{"n":"le_iff_lt_or_eq","k":"theorem","m":"Mathlib.Order.Basic","d":"`a ≤ b` when **a < b** or they are equal."}\n' +
      '{"n":"Nat.le_of_lt_succ","k":"theorem","m":"Mathlib.Order.Basic"}\n',
  );
  driver = await Driver.start({ binary, env: { QUORVANE_RESOURCES: resources, QUORVANE_FAKE_INDEX: built } });
  placeFakeToolchain(driver);
  await setUpLeanFromPage(driver);
});
after(async () => {
  await driver?.stop();
  rmSync(resources, { recursive: true, force: true });
});

const typeQuery = (query) =>
  driver.run(
    `if (location.hash !== "#/search") location.hash = "#/search";
     const input = document.querySelector(".search-input");
     if (!input) return false;
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
     input.dispatchEvent(new Event("input", { bubbles: true }));
     return true;`,
    query,
  );

const mathlib = () =>
  driver.run(
    `const group = [...document.querySelectorAll(".search-group")].find((g) => g.querySelector("h2")?.textContent.startsWith("In Mathlib"));
     if (!group) return null;
     return { text: group.textContent, names: [...group.querySelectorAll(".search-hit .search-title code")].map((c) => c.textContent) };`,
  );

async function until(what, check, seconds = 20) {
  for (let i = 0; i < seconds * 20; i++) {
    const seen = await check();
    if (seen) return seen;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`${what}: not seen after ${seconds} s`);
}

test("“le_iff” offers to build the index, the button builds it, and Mathlib's hits follow", async () => {
  await until("the search field", () => typeQuery("le_iff"));
  const offer = await until("the build offer", async () => {
    const group = await mathlib();
    return group?.text.includes("Build the index") ? group : null;
  });
  assert.match(offer.text, /Mathlib's names are searched from an index built once for this pack/);

  await driver.run(`document.querySelector('[aria-label^="Build the index of Mathlib"]').click();`);
  const found = await until("the built index's hits", async () => {
    const group = await mathlib();
    return group?.names.length ? group : null;
  });
  assert.deepEqual(found.names, ["le_iff_lt_or_eq"]);
  assert.match(found.text, /In Mathlib \(2 declarations\)/);
  assert.match(found.text, /Mathlib · Mathlib\.Order\.Basic/);
});
