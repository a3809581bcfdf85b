// The program as a desktop application: `cmake --install` into a scratch
// prefix lays out the program's folder, bin/quorvane, the desktop entry,
// the icons and the AppStream metainfo; both freedesktop validators accept
// what it wrote; and the installed program's window carries the icon (its
// pixels those of the 32 x 32 PNG) and the window class the entry names.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { lstatSync, mkdtempSync, readFileSync, readlinkSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { inflateSync } from "node:zlib";
import { Driver, waitFor } from "./webdriver.mjs";
import { startDisplay } from "./xdisplay.mjs";

const binary = process.env.QUORVANE_BIN;
const build = dirname(dirname(binary ?? "/nowhere/app/quorvane"));
const id = "org.quorvane.desktop";
const hicolor = [16, 32, 48, 64, 128, 256, 512];

const work = mkdtempSync(join(tmpdir(), "quorvane-e2e-desktop-"));
// A prefix with a space: the entry's Exec must quote the path.
const prefix = join(work, "local prefix");
const program = join(prefix, "lib", "quorvane", "quorvane");
const entryPath = join(prefix, "share", "applications", `${id}.desktop`);
const metainfoPath = join(prefix, "share", "metainfo", `${id}.metainfo.xml`);

// A PNG's size and straight RGBA rows (8-bit RGBA, not interlaced, as
// rsvg-convert writes them).
function readPng(path) {
  const bytes = readFileSync(path);
  let at = 8;
  let header;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") header = body;
    if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  const width = header.readUInt32BE(0);
  const height = header.readUInt32BE(4);
  assert.deepEqual([header[8], header[9], header[12]], [8, 6, 0], `${path} is 8-bit RGBA without interlace`);
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * 4;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const left = x >= 4 ? pixels[y * stride + x - 4] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = x >= 4 && y > 0 ? pixels[(y - 1) * stride + x - 4] : 0;
      const paeth = () => {
        const p = left + up - corner;
        const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        return a <= b && a <= c ? left : b <= c ? up : corner;
      };
      const predictor = [0, left, up, (left + up) >> 1, filter === 4 ? paeth() : 0][filter];
      pixels[y * stride + x] = (value + predictor) & 0xff;
    }
  }
  return { width, height, pixels };
}

// The desktop entry's keys of its [Desktop Entry] group.
function entryKeys(text) {
  return Object.fromEntries(
    text
      .split("\n")
      .filter((line) => /^[A-Za-z]+=/.test(line))
      .map((line) => [line.slice(0, line.indexOf("=")), line.slice(line.indexOf("=") + 1)]),
  );
}

before(() => {
  execFileSync("cmake", ["--install", build, "--prefix", prefix], { stdio: "ignore" });
});
after(() => rmSync(work, { recursive: true, force: true }));

test("the install lays out the program's folder, its link in bin, the entry, the icons and the metainfo", () => {
  for (const file of ["quorvane", "quorvane-sandbox"]) {
    assert.ok(lstatSync(join(prefix, "lib", "quorvane", file)).mode & 0o100, `${file} is installed and runs`);
  }
  assert.ok(lstatSync(join(prefix, "lib", "quorvane", "resources", "packs")).isDirectory());
  const link = join(prefix, "bin", "quorvane");
  assert.ok(lstatSync(link).isSymbolicLink());
  assert.equal(readlinkSync(link), "../lib/quorvane/quorvane", "the link moves with the prefix");
  assert.equal(realpathSync(link), realpathSync(program));

  for (const size of hicolor) {
    const png = readPng(join(prefix, "share", "icons", "hicolor", `${size}x${size}`, "apps", `${id}.png`));
    assert.deepEqual([png.width, png.height], [size, size]);
  }
  assert.match(readFileSync(join(prefix, "share", "icons", "hicolor", "scalable", "apps", `${id}.svg`), "utf8"), /<svg/);

  const entry = entryKeys(readFileSync(entryPath, "utf8"));
  assert.equal(entry.Exec, `"${program}"`);
  assert.equal(entry.Icon, id);
  assert.equal(entry.Name, "Quorvane");
  assert.equal(entry.Categories, "Education;Science;Math;");
  assert.equal(entry.StartupWMClass, id);

  const metainfo = readFileSync(metainfoPath, "utf8");
  assert.match(metainfo, new RegExp(`<id>${id.replaceAll(".", "\\.")}</id>`));
  assert.match(metainfo, new RegExp(`<launchable type="desktop-id">${id.replaceAll(".", "\\.")}\\.desktop</launchable>`));
  assert.match(metainfo, /<release version="0\.1\.0"/);
});

test("desktop-file-validate and appstreamcli accept the installed entry and metainfo", () => {
  for (const [tool, args] of [
    ["desktop-file-validate", [entryPath]],
    ["appstreamcli", ["validate", "--no-net", "--explain", metainfoPath]],
  ]) {
    const run = spawnSync(tool, args, { encoding: "utf8" });
    assert.equal(run.error, undefined, `${tool} runs (scripts/packages.txt installs it)`);
    assert.equal(run.status, 0, `${tool}:\n${run.stdout}${run.stderr}`);
  }
});

test("the installed program's window carries the 32 x 32 icon and the entry's window class", async () => {
  const x = await startDisplay();
  const driver = await Driver.start({ binary: program, env: { DISPLAY: x.display } });
  try {
    const window = await waitFor("the main window", () => x.windowsTitled("Quorvane")[0]);
    const icon = x
      .xprop("-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
      .replace(/^[^=]*=/, "")
      .split(",")
      .map((n) => Number(n.trim()));
    const expected = readPng(join(prefix, "share", "icons", "hicolor", "32x32", "apps", `${id}.png`));
    assert.deepEqual(icon.slice(0, 2), [32, 32], "one 32 x 32 icon");
    assert.equal(icon.length, 2 + 32 * 32);
    const mismatched = [];
    for (let i = 0; i < 32 * 32; i++) {
      const [r, g, b, a] = expected.pixels.subarray(i * 4, i * 4 + 4);
      const argb = ((a << 24) | (r << 16) | (g << 8) | b) >>> 0;
      if (icon[2 + i] !== argb) mismatched.push(i);
    }
    assert.deepEqual(mismatched, [], "every pixel as the PNG has it");

    assert.equal(x.xprop("-id", window, "WM_CLASS"), `WM_CLASS(STRING) = "${id}", "${id}"`);
  } finally {
    await driver.stop();
    x.stop();
  }
});
