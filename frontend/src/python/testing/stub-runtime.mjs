// A Python runtime folder for tests: Pyodide's own core files from the npm
// package, and a lock file that lists small stand-in wheels for NumPy, SciPy,
// SymPy and matplotlib, made here (the real wheels cannot be fetched on the
// machines that run the tests). The stand-ins do just what the page's
// prelude and the tests call.

import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { dirname, extname, join } from "node:path";

// The source map only keeps the test runner from complaining that it is missing.
const CORE_FILES = ["pyodide.mjs", "pyodide.mjs.map", "pyodide.asm.js", "pyodide.asm.wasm", "python_stdlib.zip"];

/** The folder of the npm package's core files. */
export function pyodidePackageFolder() {
  const require = createRequire(import.meta.url);
  return dirname(require.resolve("pyodide/package.json"));
}

const MATPLOTLIB = {
  "matplotlib/__init__.py": `__version__ = "0.0.0"\n\ndef use(backend):\n    pass\n`,
  "matplotlib/figure.py": `class Figure:
    def __init__(self, number):
        self.number = number
        self.lines = []

    def savefig(self, target, format="svg", **options):
        if format != "svg":
            raise ValueError("only svg here")
        points = " ".join(f"{x},{y}" for line in self.lines for x, y in line)
        target.write(f'<svg xmlns="http://www.w3.org/2000/svg" data-figure="{self.number}"><polyline points="{points}"/></svg>')
`,
  "matplotlib/pyplot.py": `from matplotlib.figure import Figure

_figures = {}
_current = None


def figure(num=None, **options):
    global _current
    if num is None:
        num = max(_figures, default=0) + 1
    if num not in _figures:
        _figures[num] = Figure(num)
    _current = _figures[num]
    return _current


def gcf():
    return _current if _current is not None and _current.number in _figures else figure()


def plot(xs, ys=None, *args, **options):
    if ys is None:
        xs, ys = list(range(len(xs))), xs
    gcf().lines.append(list(zip(xs, ys)))


def savefig(target, **options):
    gcf().savefig(target, **options)


def get_fignums():
    return sorted(_figures)


def close(which=None):
    global _current
    if which == "all":
        _figures.clear()
    elif which is None:
        if _current is not None:
            _figures.pop(_current.number, None)
    else:
        _figures.pop(getattr(which, "number", which), None)
    _current = None


def show(*args, **options):
    pass
`,
};

const STUBS = {
  numpy: { "numpy/__init__.py": `__version__ = "0.0.0"\npi = 3.141592653589793\n\ndef array(values):\n    return list(values)\n\ndef linspace(a, b, n):\n    return [a + (b - a) * i / (n - 1) for i in range(n)]\n` },
  scipy: { "scipy/__init__.py": `__version__ = "0.0.0"\n` },
  sympy: {
    "sympy/__init__.py": `__version__ = "0.0.0"\n\nclass Symbol:\n    def __init__(self, name):\n        self.name = name\n\n    def __str__(self):\n        return self.name\n\ndef symbols(names):\n    found = [Symbol(n) for n in names.split()]\n    return found[0] if len(found) == 1 else found\n\ndef latex(obj):\n    return str(obj)\n`,
  },
  matplotlib: MATPLOTLIB,
};

const MAKE_WHEEL = `
import json, sys, zipfile
target, name, files = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
info = f"{name}-0.0.0.dist-info"
with zipfile.ZipFile(target, "w") as wheel:
    for path, text in files.items():
        wheel.writestr(path, text)
    wheel.writestr(f"{info}/METADATA", f"Metadata-Version: 2.1\\nName: {name}\\nVersion: 0.0.0\\n")
    wheel.writestr(f"{info}/WHEEL", "Wheel-Version: 1.0\\nRoot-Is-Purelib: true\\nTag: py3-none-any\\n")
    wheel.writestr(f"{info}/RECORD", "")
`;

/** Makes the runtime folder at `folder`; answers it with a trailing "/". */
export function makeStubRuntime(folder) {
  mkdirSync(folder, { recursive: true });
  const source = pyodidePackageFolder();
  for (const file of CORE_FILES) copyFileSync(join(source, file), join(folder, file));
  const lock = JSON.parse(readFileSync(join(source, "pyodide-lock.json"), "utf8"));
  const packages = {};
  for (const [name, files] of Object.entries(STUBS)) {
    const file = `${name}-0.0.0-py3-none-any.whl`;
    execFileSync("python3", ["-c", MAKE_WHEEL, join(folder, file), name, JSON.stringify(files)]);
    const sha256 = createHash("sha256").update(readFileSync(join(folder, file))).digest("hex");
    packages[name] = {
      ...lock.packages[name],
      name,
      version: "0.0.0",
      file_name: file,
      sha256,
      depends: [],
      imports: [name],
      unvendored_tests: false,
    };
  }
  writeFileSync(join(folder, "pyodide-lock.json"), JSON.stringify({ info: lock.info, packages }));
  return folder.endsWith("/") ? folder : `${folder}/`;
}

// The content types the program's kvdpy scheme gives the runtime's files.
const TYPES = { ".js": "text/javascript", ".mjs": "text/javascript", ".wasm": "application/wasm", ".json": "application/json" };

/**
 * Serves a runtime folder on loopback the way the program's kvdpy scheme
 * does: "/runtime/{file}", one level deep, with its content type and CORS.
 * Answers the runtime's address (ending in "/") and a way to stop.
 */
export function serveRuntime(folder) {
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? "/", "http://x").pathname;
    const match = /^\/runtime\/([^/\\]+)$/.exec(path);
    const cors = { "Access-Control-Allow-Origin": "*" };
    if (!match || match[1].startsWith(".")) {
      response.writeHead(404, { ...cors, "Content-Type": "text/plain" }).end("not found");
      return;
    }
    try {
      const body = readFileSync(join(folder, match[1]));
      response.writeHead(200, { ...cors, "Content-Type": TYPES[extname(match[1])] ?? "application/zip" }).end(body);
    } catch {
      response.writeHead(404, { ...cors, "Content-Type": "text/plain" }).end("Python's runtime is not downloaded yet: open Set up");
    }
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      resolve({ url: `http://127.0.0.1:${address.port}/runtime/`, close: () => new Promise((done) => server.close(() => done())) });
    });
  });
}
