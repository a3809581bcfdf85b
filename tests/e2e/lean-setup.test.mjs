// The Lean set-up started from the page: the program's own toolchain is
// already in place (its `lake` is the fake), the resources carry a pack and
// the reader, and the page follows the set-up through a channel to its end.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, pageCaller } from "./webdriver.mjs";
import { binary, leanResources, placeFakeToolchain, put } from "./lean-fixture.mjs";

const resources = mkdtempSync(join(tmpdir(), "quorvane-e2e-resources-"));
let driver;
const inPage = (body, ...args) => pageCaller(driver)(body, ...args);

before(async () => {
  const pack = leanResources(resources, "college-demo", { fromRepository: false });
  put(join(pack, "CollegeDemo", "Intro.lean"), "theorem one : 1 = 1 := rfl\n");

  driver = await Driver.start({ binary, env: { QUORVANE_RESOURCES: resources } });
  placeFakeToolchain(driver);
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 60000 });
});
after(async () => {
  await driver?.stop();
  rmSync(resources, { recursive: true, force: true });
});

test("a set-up started from the page streams its steps and ends done", async () => {
  const result = await inPage(`
    const seen = [];
    let ended;
    const end = new Promise((resolve) => (ended = resolve));
    const channel = new ipc.Channel((m) => {
      seen.push(m);
      if (m.kind !== "progress") ended();
    });
    const answer = await ipc.invoke("lean_setup_start", { project: "packs/college-demo", onEvent: channel });
    await end;
    const watched = await ipc.invoke("lean_setup_watch", { onEvent: new ipc.Channel(() => {}) });
    return { answer, seen, watched };
  `);
  assert.equal(result.error, undefined);
  const { answer, seen, watched } = result.value;
  assert.equal(answer, null);
  const steps = [];
  for (const m of seen) if (m.kind === "progress" && steps.at(-1) !== m.step) steps.push(m.step);
  assert.deepEqual(steps, ["copy", "mathlib", "reader"]);
  assert.deepEqual(seen[0], {
    done: 0, kind: "progress", left: ["mathlib", "reader"], says: "Copying the pack's Lake project",
    step: "copy", total: null, unit: "files",
  });
  const last = seen.at(-1);
  assert.equal(last.kind, "done");
  assert.deepEqual(Object.keys(last.done).sort(), ["reader", "took", "toolchain", "workspace"]);
  assert.ok(last.done.workspace.endsWith("/org.quorvane.desktop/lean/packs/college-demo"), last.done.workspace);
  assert.deepEqual(last.done.took.map(([step]) => step), ["copy", "mathlib", "reader"]);
  assert.equal(watched.running, false);
  assert.deepEqual(watched.last.kind, "done");

  const checked = await inPage(`return ipc.invoke("lean_check", { project: "packs/college-demo", code: "rfl" })`);
  assert.equal(checked.value?.verdict, "checked", JSON.stringify(checked));
  const status = await inPage(`return ipc.invoke("lean_setup_status", { project: "packs/college-demo" })`);
  assert.deepEqual(status.value.parts.map((p) => p.ready), [true, true, true, true]);
  assert.equal(status.value.downloadMb, 0);
});
