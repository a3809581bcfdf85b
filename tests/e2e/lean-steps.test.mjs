// Proof steps, Lean from outside the packs and the kernel re-check, asked
// from the page of the real program: its own Lean is the fake `lake`, set up
// from the page first (the set-up builds the fake reader tool); the untrusted
// run goes through the real bwrap and the launcher beside the program.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Driver, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const fakeLake = join(dirname(binary), "..", "tests", "fakes", "lake", "lake");
const launcher = join(dirname(binary), "quorvane-sandbox");
const repoPack = fileURLToPath(new URL("../../resources/packs/college-demos", import.meta.url));
const resources = mkdtempSync(join(tmpdir(), "quorvane-e2e-lean-steps-"));
const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-lean-steps-tmp-"));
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
       .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    ...args,
  );
}

const invoke = (command, args) => inPage(`return await ipc.invoke(args[0], args[1]);`, command, args);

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

  driver = await Driver.start({ binary, env: { QUORVANE_RESOURCES: resources, TMPDIR: scratch } });
  const bin = join(driver.home, "share", "org.quorvane.desktop", "lean", "toolchains", "v4.35.0", "bin");
  mkdirSync(bin, { recursive: true });
  for (const tool of ["lake", "leanexport", "nanoda_bin"]) symlinkSync(fakeLake, join(bin, tool));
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
  rmSync(scratch, { recursive: true, force: true });
});

test("the page gets proof steps, a sandboxed run's steps and a re-check report", async () => {
  const project = "packs/college-demos";
  const steps = await invoke("lean_steps", { project, code: "theorem t : True := trivial\n" });
  assert.equal(steps.error, undefined, steps.error);
  assert.equal(steps.value.steps[0].tactic, "rfl");
  assert.equal(steps.value.steps[0].parent, null);
  assert.notEqual(steps.value.millis, 987654);

  const failed = await invoke("lean_steps", { project, code: "--! stderr x\n--! stderr y\n--! fail 1\n" });
  assert.match(failed.error, /the steps tool failed: y \| x/);

  if (existsSync("/usr/bin/bwrap") && existsSync(launcher)) {
    const untrusted = await invoke("lean_check_untrusted", { project, code: "--! env\n" });
    assert.equal(untrusted.error, undefined, untrusted.error);
    const env = untrusted.value.details[1].env;
    assert.equal(env.LANG, "en_US.UTF-8");
    assert.equal(env.QUORVANE_RESOURCES, undefined);
  }

  const recheck = await invoke("lean_recheck", { project, module: "Mathlib", decl: "Nat.add_comm" });
  assert.equal(recheck.error, undefined, recheck.error);
  assert.deepEqual(
    { ok: recheck.value.ok, module: recheck.value.module, declarations: recheck.value.declarations },
    { ok: true, module: "Mathlib.Basic", declarations: 1 },
  );
  const refused = await invoke("lean_recheck", { project, module: "Mathlib", decl: "a b" });
  assert.match(refused.error, /a b is not a Lean name this can check/);

  assert.deepEqual(readdirSync(scratch), []);
});
