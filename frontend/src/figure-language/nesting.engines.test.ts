/**
 * The nesting limits hold in the engines the page runs in, not only in Node:
 * headless Chromium, and WebKit's JavaScriptCore (through its GObject binding)
 * on a thread with a stack of 512 KiB, smaller than a page's. Each answers the
 * deep and long texts exactly as Node does, with no engine error.
 */
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CHROMIUM, chromiumInstalled } from "../shell/fake-core/browser-harness";
import * as language from "./index";
import { testEnvironment } from "./test-support";

const HERE = resolve(fileURLToPath(new URL(".", import.meta.url)));
const PYTHON = "/usr/bin/python3";

interface Library {
  compileExpression: typeof language.compileExpression;
  FigureError: typeof language.FigureError;
  testEnvironment: typeof testEnvironment;
}

/** Runs in every engine as it is written here, so it uses nothing but its argument. */
function outcomes(lib: Library): string[][] {
  const rep = (s: string, n: number) => new Array(n + 1).join(s);
  const deepBody = `deep(n) = cond(n <= 0, 0, ${rep("sin(", 190)}deep(n - 1)${rep(")", 190)})`;
  const iterated = `g(x) = ${rep("sin(", 195)}x${rep(")", 195)}`;
  const cases: [string, string[]][] = [
    [`${rep("sin(", 5000)}x${rep(")", 5000)}`, []],
    [`${rep("sin(", 199)}x${rep(")", 199)}`, []],
    [`${rep("[", 5000)}${rep("]", 5000)}`, []],
    [`${rep("[", 199)}${rep("]", 199)}`, []],
    [`${rep("x+", 5000)}x`, []],
    [`${rep("x+", 199)}x`, []],
    [`${rep("x^", 198)}1`, []],
    [`${rep("-", 199)}x`, []],
    [`f${rep("'", 50000)}(1)`, ["f(x) = x"]],
    ["down(1)", ["down(n) = down(n - 1)"]],
    ["fact(400)", ["fact(n) = cond(n <= 0, 1, n fact(n - 1))"]],
    ["deep(11)", [deepBody]],
    ["deep(100)", [deepBody]],
    // Exact derivatives nest deeper than their function, up to their own limit.
    ["g'(0.3) + g''(0.3)", [iterated]],
    ["taylor(g, 0, 20, 0.3)", [iterated]],
  ];
  return cases.map(([text, functions]) => {
    const env = lib.testEnvironment({ functions, stepLimit: 1e9 });
    try {
      return ["value", JSON.stringify(lib.compileExpression(text)(env, new Map([["x", 0.5]])))];
    } catch (e) {
      const error = e as Error;
      return [e instanceof lib.FigureError ? "FigureError" : `engine ${error.name}`, error.message];
    }
  });
}

const script = `${outcomes.toString()}`;
let folder = "";
let bundle = "";

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "quorvane-nesting-"));
  const entry = join(folder, "entry.ts");
  writeFileSync(
    entry,
    `export { compileExpression, FigureError } from ${JSON.stringify(join(HERE, "index.ts"))};\n` +
      `export { testEnvironment } from ${JSON.stringify(join(HERE, "test-support.ts"))};\n`,
  );
  const built = await build({
    configFile: false,
    logLevel: "silent",
    build: { write: false, minify: false, target: "es2022", lib: { entry, formats: ["iife"], name: "FL" } },
  });
  const output = Array.isArray(built) ? built[0] : built;
  bundle = (output as { output: { code: string }[] }).output[0].code;
}, 60_000);

afterAll(() => rmSync(folder, { recursive: true, force: true }));

/** Values to 12 digits: the engines' sines may differ in the last bit. */
function rounded(rows: string[][]): unknown[] {
  const round = (v: unknown): unknown =>
    typeof v === "number" ? Number(v.toPrecision(12)) : Array.isArray(v) ? v.map(round) : v;
  return rows.map(([kind, text]) => [kind, kind === "value" ? round(JSON.parse(text)) : text]);
}

const inNode = () =>
  rounded(outcomes({ compileExpression: language.compileExpression, FigureError: language.FigureError, testEnvironment }));

describe.skipIf(!chromiumInstalled())("in Chromium", () => {
  it("deep and long texts get the same answers as in Node", async () => {
    const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox", "--disable-gpu"] });
    try {
      const page = await browser.newPage();
      const got = (await page.evaluate(`${bundle}\n(${script})(FL)`)) as string[][];
      expect(got.filter(([kind]) => kind.startsWith("engine"))).toEqual([]);
      expect(rounded(got)).toEqual(inNode());
    } finally {
      await browser.close();
    }
  }, 60_000);
});

const javaScriptCore =
  spawnSync(PYTHON, ["-c", "import gi; gi.require_version('JavaScriptCore', '4.1')"], { stdio: "ignore" }).status === 0;

describe.skipIf(!javaScriptCore)("in JavaScriptCore", () => {
  it("deep and long texts get the same answers as in Node, on a 512 KiB stack", () => {
    writeFileSync(join(folder, "case.js"), `${bundle}\nJSON.stringify((${script})(FL))`);
    writeFileSync(
      join(folder, "run.py"),
      [
        "import sys, threading, gi",
        "gi.require_version('JavaScriptCore', '4.1')",
        "from gi.repository import JavaScriptCore",
        "def run():",
        "    context = JavaScriptCore.Context.new()",
        "    value = context.evaluate(open(sys.argv[1]).read(), -1)",
        "    error = context.get_exception()",
        "    print(error.get_message() if error else value.to_string())",
        "threading.stack_size(512 * 1024)",
        "thread = threading.Thread(target=run)",
        "thread.start()",
        "thread.join()",
      ].join("\n"),
    );
    const r = spawnSync(PYTHON, [join(folder, "run.py"), join(folder, "case.js")], { encoding: "utf8", timeout: 60_000 });
    expect(r.status, r.stderr).toBe(0);
    const got = JSON.parse(r.stdout) as string[][];
    expect(got.filter(([kind]) => kind.startsWith("engine"))).toEqual([]);
    expect(rounded(got)).toEqual(inNode());
  }, 60_000);
});
