/**
 * Calls worked out in place and graphs sampled at once give, in the engines
 * the page runs in (headless Chromium, and WebKit's JavaScriptCore through
 * its GObject binding), the same numbers and steps as the same expressions'
 * first evaluations, which run as closures before anything is compiled to
 * WebAssembly.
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
import { compileFigure } from "./figure-evaluator";
import { parseFigure } from "./figure-parser";
import * as language from "./index";
import { testEnvironment } from "./test-support";

const HERE = resolve(fileURLToPath(new URL(".", import.meta.url)));
const PYTHON = "/usr/bin/python3";

interface Library {
  compileExpression: typeof language.compileExpression;
  compileFigure: typeof compileFigure;
  parseFigure: typeof parseFigure;
  testEnvironment: typeof testEnvironment;
}

/**
 * Runs in every engine as it is written here, so it uses nothing but its
 * argument. Gives whether the engine has WebAssembly and every difference
 * found between early (closure) and late (compiled) evaluations.
 */
function differences(lib: Library): [boolean, string[]] {
  const out: string[] = [];
  const xs = [0, -0, 1, -1, 0.5, -2.5, 3, 1e-300, 5e-324, 1e300, -1e300, Infinity, -Infinity, NaN, Math.PI, 0.1, 7.25];
  const same = (a: unknown, b: unknown) => Object.is(a, b) || (typeof a === "number" && typeof b === "number" && a !== a && b !== b);
  const cases: [string[], string][] = [
    [["g(x) = 2x + sin(x)", "f(x) = g(x)^2 - g(1 - x) + exp(-x^2)"], "f(x) + f(x / 2)"],
    [["f(x) = sin(3x) exp(-x^2 / 4) + 0.3x^2 - ln(1 + x^2)"], "f'(x) - f''(x) + f(x)"],
    [["f(x, y) = atan2(x, y) + x y^2 + a"], "f(x, 2) - f(1, x)"],
    [["f(x) = x^3 - 2x"], "f(x)"],
  ];
  for (const [functions, text] of cases) {
    const env = lib.testEnvironment({ functions, stepLimit: 1e12, values: { a: 0.75 } });
    const at = lib.compileExpression(text);
    const pass = () =>
      xs.map((x) => {
        const before = env.steps;
        const v = at(env, new Map([["x", x]]));
        return [v, env.steps - before];
      });
    const first = pass();
    for (let i = 0; i < 30; i++) pass();
    const last = pass();
    first.forEach(([v, steps], i) => {
      if (!same(v, last[i][0]) || steps !== last[i][1]) out.push(`${text} at ${xs[i]}: ${String(v)}/${steps} then ${String(last[i][0])}/${last[i][1]}`);
    });
  }
  const figure = lib.compileFigure(
    lib.parseFigure(
      "view x -3..3, y -3..3\na = slider(1, 0, 2)\nk = 0\ng(x) = a sin(3x) + x^2 / 4\nh(x) = k g(x) - g'(x)\ngraph g\nfor k in range(3):\n  graph h",
    ).ir,
  );
  const frames = [0.5, 0.5, 0.5].map((a) => JSON.stringify(figure.run({ a })));
  if (frames[2] !== frames[0]) out.push("a figure's graphs changed once compiled");
  return [typeof WebAssembly === "object", out];
}

const script = `${differences.toString()}`;
let folder = "";
let bundle = "";

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "quorvane-compile-engines-"));
  const entry = join(folder, "entry.ts");
  writeFileSync(
    entry,
    `export { compileExpression } from ${JSON.stringify(join(HERE, "index.ts"))};\n` +
      `export { compileFigure } from ${JSON.stringify(join(HERE, "figure-evaluator.ts"))};\n` +
      `export { parseFigure } from ${JSON.stringify(join(HERE, "figure-parser.ts"))};\n` +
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

it("in Node, early and late evaluations agree", () => {
  expect(differences({ compileExpression: language.compileExpression, compileFigure, parseFigure, testEnvironment })).toEqual([true, []]);
});

describe.skipIf(!chromiumInstalled())("in Chromium", () => {
  it("early and late evaluations agree", async () => {
    const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox", "--disable-gpu"] });
    try {
      const page = await browser.newPage();
      expect(await page.evaluate(`${bundle}\n(${script})(FL)`)).toEqual([true, []]);
    } finally {
      await browser.close();
    }
  }, 60_000);
});

const javaScriptCore =
  spawnSync(PYTHON, ["-c", "import gi; gi.require_version('JavaScriptCore', '4.1')"], { stdio: "ignore" }).status === 0;

describe.skipIf(!javaScriptCore)("in JavaScriptCore", () => {
  it("early and late evaluations agree", () => {
    writeFileSync(join(folder, "case.js"), `${bundle}\nJSON.stringify((${script})(FL))`);
    writeFileSync(
      join(folder, "run.py"),
      [
        "import sys, gi",
        "gi.require_version('JavaScriptCore', '4.1')",
        "from gi.repository import JavaScriptCore",
        "context = JavaScriptCore.Context.new()",
        "value = context.evaluate(open(sys.argv[1]).read(), -1)",
        "error = context.get_exception()",
        "print(error.get_message() if error else value.to_string())",
      ].join("\n"),
    );
    const r = spawnSync(PYTHON, [join(folder, "run.py"), join(folder, "case.js")], { encoding: "utf8", timeout: 120_000 });
    expect(r.status, r.stderr).toBe(0);
    expect(JSON.parse(r.stdout)).toEqual([true, []]);
  }, 120_000);
});
