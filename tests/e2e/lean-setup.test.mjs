// The Lean set-up started from the page: the program's own toolchain is
// already in place (its `lake` is the fake), the resources carry a pack and
// the reader, and the page follows the set-up through a channel to its end.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { Driver } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
// The build puts the fake Lean toolchain beside the program's folder.
const fakeLake = join(dirname(binary), "..", "tests", "fakes", "lake", "lake");
const resources = mkdtempSync(join(tmpdir(), "quorvane-e2e-resources-"));
let driver;

function put(file, text) {
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, text);
}

async function inPage(body, ...args) {
  return driver.runAsync(
    `const done = arguments[arguments.length - 1];
     const ipc = window.__QUORVANE_IPC__;
     (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
       .then((value) => done({ value }), (error) => done({ error: typeof error === "string" ? error : String(error) }));`,
    ...args,
  );
}

before(async () => {
  const pack = join(resources, "packs", "college-demo");
  put(join(pack, "lean-toolchain"), "leanprover/lean4:v4.35.0\n");
  put(join(pack, "lake-manifest.json"), "{}");
  put(join(pack, "lakefile.toml"), 'name = "college-demo"\n');
  put(join(pack, "CollegeDemo", "Intro.lean"), "theorem one : 1 = 1 := rfl\n");
  const reader = join(resources, "lean", "Quorvane");
  put(join(reader, "lean-toolchain"), "leanprover/lean4:v4.35.0\n");
  put(join(reader, "lakefile.lean"), "import Lake\n");
  put(join(reader, "Quorvane", "Steps.lean"), "def steps := 1\n");

  driver = await Driver.start({ binary, env: { QUORVANE_RESOURCES: resources } });
  const bin = join(driver.home, "share", "org.quorvane.desktop", "lean", "toolchains", "v4.35.0", "bin");
  mkdirSync(bin, { recursive: true });
  symlinkSync(fakeLake, join(bin, "lake"));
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
