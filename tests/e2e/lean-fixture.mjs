// What the end-to-end tests of Lean share: resources holding a pack's Lake
// project and the reader tool's sources, the program's own toolchain whose
// tools are the fake `lake`, and a set-up started from the page.
import assert from "node:assert/strict";
import { cpSync, mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { pageCaller, waitFor } from "./webdriver.mjs";

export const binary = process.env.QUORVANE_BIN;
export const fakeLake = process.env.QUORVANE_FAKE_LAKE ?? join(dirname(binary), "..", "tests", "fakes", "lake", "lake");
const repoPacks = fileURLToPath(new URL("../../resources/packs", import.meta.url));

export function put(file, text) {
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, text);
}

// Writes, under `resources`, the pack `pack` as a Lake project pinned to the
// program's Lean (a copy of the repository's pack when it has one) and the
// reader tool's sources.
export function leanResources(resources, pack = "college-demos", { fromRepository = true } = {}) {
  const folder = join(resources, "packs", pack);
  if (fromRepository) cpSync(join(repoPacks, pack), folder, { recursive: true });
  put(join(folder, "lean-toolchain"), "leanprover/lean4:v4.35.0\n");
  put(join(folder, "lake-manifest.json"), "{}");
  put(join(folder, "lakefile.toml"), `name = "${pack}"\n`);
  const reader = join(resources, "lean", "Quorvane");
  put(join(reader, "lean-toolchain"), "leanprover/lean4:v4.35.0\n");
  put(join(reader, "lakefile.lean"), "import Lake\n");
  put(join(reader, "Quorvane", "Steps.lean"), "def steps := 1\n");
  return folder;
}

// Places the program's own toolchain in the driver's data folder, each of
// `tools` being the fake; answers the data folder.
export function placeFakeToolchain(driver, tools = ["lake"]) {
  const data = join(driver.home, "share", "org.quorvane.desktop");
  const bin = join(data, "lean", "toolchains", "v4.35.0", "bin");
  mkdirSync(bin, { recursive: true });
  for (const tool of tools) symlinkSync(fakeLake, join(bin, tool));
  return data;
}

// Waits for the page, then sets Lean up from it for `project` and asserts it
// ended done.
export async function setUpLeanFromPage(driver, project = "packs/college-demos") {
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 60000 });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  const setUp = await pageCaller(driver)(
    `let ended;
     const end = new Promise((resolve) => (ended = resolve));
     const channel = new ipc.Channel((m) => { if (m.kind !== "progress") ended(m.kind); });
     await ipc.invoke("lean_setup_start", { project: args[0], onEvent: channel });
     return end;`,
    project,
  );
  assert.equal(setUp.value, "done", JSON.stringify(setUp));
}
