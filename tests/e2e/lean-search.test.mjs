// Declaration search from the page of the real program: the program's own
// Lean is the fake `lake`, set up from the page first; the page searches
// before there is an index, then a hand-made index in the workspace, then
// the index that a build through the fake reader tool writes.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { cpSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Driver, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const fakeLake = join(dirname(binary), "..", "tests", "fakes", "lake", "lake");
const repoPack = fileURLToPath(new URL("../../resources/packs/college-demos", import.meta.url));
const resources = mkdtempSync(join(tmpdir(), "quorvane-e2e-lean-search-"));
const built = join(resources, "built.jsonl");
let driver;
let workspace;

function put(file, text) {
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, text);
}

async function inPage(body, ...args) {
  return driver.runAsync(
    `const done = arguments[arguments.length - 1];
     const ipc = window.__QUORVANE_IPC__;
     (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
       .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    ...args,
  );
}

const search = (query) =>
  inPage(`return await ipc.invoke("lean_search", { project: "packs/college-demos", query: args[0], limit: 1000 });`, query);

before(async () => {
  const pack = join(resources, "packs", "college-demos");
  cpSync(repoPack, pack, { recursive: true });
  put(join(pack, "lean-toolchain"), "leanprover/lean4:v4.35.0\n");
  put(join(pack, "lake-manifest.json"), "{}");
  put(join(pack, "lakefile.toml"), 'name = "college-demos"\n');
  const reader = join(resources, "lean", "Quorvane");
  put(join(reader, "lean-toolchain"), "leanprover/lean4:v4.35.0\n");
  put(join(reader, "lakefile.lean"), "import Lake\n");
  put(join(reader, "Quorvane", "Steps.lean"), "def steps := 1\n");
  put(built, '{"v":3}\n{"n":"Nat.le_of_lt_succ","k":"theorem","m":"Mathlib.Order.Basic"}\n');

  driver = await Driver.start({ binary, env: { QUORVANE_RESOURCES: resources, QUORVANE_FAKE_INDEX: built } });
  const data = join(driver.home, "share", "org.quorvane.desktop");
  const bin = join(data, "lean", "toolchains", "v4.35.0", "bin");
  mkdirSync(bin, { recursive: true });
  symlinkSync(fakeLake, join(bin, "lake"));
  workspace = join(data, "lean", "packs", "college-demos");
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 60000 });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  const setUp = await inPage(`
    let ended;
    const end = new Promise((resolve) => (ended = resolve));
    const channel = new ipc.Channel((m) => { if (m.kind !== "progress") ended(m.kind); });
    await ipc.invoke("lean_setup_start", { project: "packs/college-demos", onEvent: channel });
    return end;
  `);
  assert.equal(setUp.value, "done", JSON.stringify(setUp));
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
