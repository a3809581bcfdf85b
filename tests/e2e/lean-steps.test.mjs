// Proof steps, Lean from outside the packs and the kernel re-check, asked
// from the page of the real program: its own Lean is the fake `lake`, set up
// from the page first (the set-up builds the fake reader tool); the untrusted
// run goes through the real bwrap and the launcher beside the program.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { Driver, pageCaller } from "./webdriver.mjs";
import { binary, leanResources, placeFakeToolchain, setUpLeanFromPage } from "./lean-fixture.mjs";

const launcher = join(dirname(binary), "quorvane-sandbox");
const resources = mkdtempSync(join(tmpdir(), "quorvane-e2e-lean-steps-"));
const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-lean-steps-tmp-"));
let driver;
let invoke;

before(async () => {
  leanResources(resources);
  driver = await Driver.start({ binary, env: { QUORVANE_RESOURCES: resources, TMPDIR: scratch } });
  placeFakeToolchain(driver, ["lake", "leanexport", "nanoda_bin"]);
  const inPage = pageCaller(driver);
  invoke = (command, args) => inPage(`return await ipc.invoke(args[0], args[1]);`, command, args);
  await setUpLeanFromPage(driver);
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
