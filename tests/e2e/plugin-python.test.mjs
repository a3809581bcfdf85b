// Python for a tool plug-in, asked for from the page of the real program:
// a plug-in placed in the data folder, Debian's Python found on the PATH,
// and pip installing offline from a folder of wheels this test makes.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, pageCaller } from "./webdriver.mjs";

const python = "/usr/bin/python3";
const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-wheels-"));
let driver;
const inPage = (body, ...args) => pageCaller(driver)(body, ...args);

// A minimal pure-Python wheel with its RECORD, as pip expects it.
const WHEEL_MAKER = `
import base64, hashlib, sys, zipfile
name, version, folder = "quorvane_e2e_pkg", "1.0", sys.argv[1]
info = f"{name}-{version}.dist-info"
files = {f"{name}.py": "VALUE = 7\\n",
         f"{info}/METADATA": f"Metadata-Version: 2.1\\nName: {name}\\nVersion: {version}\\n",
         f"{info}/WHEEL": "Wheel-Version: 1.0\\nGenerator: e2e\\nRoot-Is-Purelib: true\\nTag: py3-none-any\\n"}
record = [f"{p},sha256={base64.urlsafe_b64encode(hashlib.sha256(t.encode()).digest()).rstrip(b'=').decode()},{len(t)}"
          for p, t in files.items()] + [f"{info}/RECORD,,"]
files[f"{info}/RECORD"] = "\\n".join(record) + "\\n"
with zipfile.ZipFile(f"{folder}/{name}-{version}-py3-none-any.whl", "w") as whl:
    for p, t in files.items():
        whl.writestr(p, t)
`;

function placePlugin(id, requires) {
  const folder = join(driver.home, "share", "org.quorvane.desktop", "plugins", id);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "quorvane-plugin.json"), JSON.stringify({
    id, name: "Tool", version: "1", licence: "MIT",
    tools: { command: ["python3", "tool.py"], runtime: { requires } },
  }));
  return folder;
}

before(async () => {
  execFileSync(python, ["-I", "-c", WHEEL_MAKER, scratch]);
  driver = await Driver.start({
    binary: process.env.QUORVANE_BIN,
    env: { PATH: "/usr/bin:/bin", PIP_NO_INDEX: "1", PIP_FIND_LINKS: scratch },
  });
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 120000 });
});
after(async () => {
  await driver?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

test("plugin_python reports what is needed, plugin_python_setup makes it, and the report changes", { skip: !existsSync(python) }, async () => {
  const version = execFileSync(python, ["-I", "-c", "import sys; print('%d.%d.%d' % sys.version_info[:3])"]).toString().trim();
  const folder = placePlugin("org.e2e.tool", ["quorvane-e2e-pkg>=1.0"]);
  placePlugin("org.e2e.bare", []);
  const result = await inPage(`
    const before = await ipc.invoke("plugin_python", { id: "org.e2e.tool" });
    const setup = await ipc.invoke("plugin_python_setup", { id: "org.e2e.tool" });
    const after = await ipc.invoke("plugin_python", { id: "org.e2e.tool" });
    const bare = await ipc.invoke("plugin_python_setup", { id: "org.e2e.bare" });
    let missing;
    try { await ipc.invoke("plugin_python", { id: "org.e2e.none" }); } catch (error) { missing = String(error); }
    return { before, setup, after, bare, missing };
  `);
  assert.equal(result.error, undefined, result.error);
  const { before, setup, after, bare, missing } = result.value;
  assert.deepEqual(before, {
    needed: true, requires: ["quorvane-e2e-pkg>=1.0"], made: false, missing: ["quorvane_e2e_pkg"], base: version,
  });
  assert.match(setup, /Successfully installed quorvane-e2e-pkg-1\.0/);
  assert.ok(setup.split("\n").length <= 6, "only the tail of pip's output");
  assert.deepEqual(after, { ...before, made: true, missing: [] });
  assert.ok(existsSync(join(folder, ".venv", "bin", "python")));
  assert.equal(bare, "nothing to install");
  assert.match(missing, /org\.e2e\.none is not installed$/);
});
