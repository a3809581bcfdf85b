// Numeric-picture and learning producers beside numpy, in the same run:
//  - mandelbrot(-2.2, 0.8, -1.2, 1.2, 400, 300, maxit=2000) against a vectorised
//    numpy escape-time loop on the same grid (smooth counts, |z|² > 65,536);
//  - a 2-32-32-1 network trained full-batch for 20,000 epochs on 200 points of the
//    two moons against numpy's same loop (forward, cross-entropy gradient, update).
// One run each side; the ratio (ours / numpy) is the figure (goal: at most 1 for both).
// Then the dataset memo's memory after 64 distinct grids.
//
//   node --expose-gc bench/figure_pictures.mjs
//
// Needs Debian's python3-numpy for the references.
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const frontend = fileURLToPath(new URL("../frontend/", import.meta.url));
const { createServer } = await import(new URL("../frontend/node_modules/vite/dist/node/index.js", import.meta.url));
const server = await createServer({ root: frontend, configFile: false, logLevel: "error", server: { middlewareMode: true, hmr: false }, appType: "custom" });
const { PICTURE_PRODUCERS } = await server.ssrLoadModule("/src/figure-language/pictures.ts");
const { trainMlp } = await server.ssrLoadModule("/src/figure-language/learning.ts");
const { produceDataset, MEMO_CELLS, MEMO_ENTRIES } = await server.ssrLoadModule("/src/figure-language/datasets.ts");

const NUMPY = String.raw`
import json, sys, time
import numpy as np
task = json.loads(sys.stdin.read())
if task["kind"] == "mandelbrot":
    x0, x1, y0, y1, cols, rows, maxit = task["args"]
    xs = x0 + (np.arange(cols) + 0.5) * (x1 - x0) / cols
    ys = y0 + (np.arange(rows) + 0.5) * (y1 - y0) / rows
    start = time.perf_counter()
    c = (xs[None, :] + 1j * ys[:, None]).ravel()
    z = np.zeros_like(c)
    count = np.full(c.shape, np.inf)
    alive = np.arange(c.size)
    for h in range(1, maxit + 1):
        z[alive] = z[alive] ** 2 + c[alive]
        m = z[alive].real ** 2 + z[alive].imag ** 2
        out = m > 65536
        if out.any():
            gone = alive[out]
            count[gone] = h + 1 - np.log2(0.5 * np.log2(m[out]))
            alive = alive[~out]
        if alive.size == 0:
            break
    seconds = time.perf_counter() - start
    print(json.dumps({"seconds": seconds, "inside": int(np.isinf(count).sum())}))
else:
    n, epochs = task["samples"], task["epochs"]
    sizes = task["sizes"]
    rng = np.random.default_rng(1)
    half = n // 2
    s0 = np.linspace(0, np.pi, half)
    s1 = np.linspace(0, np.pi, n - half)
    X = np.concatenate([np.stack([np.cos(s0), np.sin(s0)], 1), np.stack([1 - np.cos(s1), 0.5 - np.sin(s1)], 1)])
    X += 0.2 * rng.standard_normal(X.shape)
    y = np.concatenate([np.zeros(half), np.ones(n - half)])
    W = [rng.uniform(-1, 1, (sizes[i + 1], sizes[i])) * np.sqrt(6 / (sizes[i] + sizes[i + 1])) for i in range(len(sizes) - 1)]
    b = [np.zeros(sizes[i + 1]) for i in range(len(sizes) - 1)]
    lr = 0.5
    L = len(W)
    start = time.perf_counter()
    for e in range(epochs):
        a = [X]
        for i in range(L):
            z = a[-1] @ W[i].T + b[i]
            a.append(np.tanh(z) if i < L - 1 else 1 / (1 + np.exp(-z)))
        d = (a[-1][:, 0] - y)[:, None] / n
        for i in range(L - 1, -1, -1):
            gW = d.T @ a[i]
            gb = d.sum(0)
            if i > 0:
                d = (d @ W[i]) * (1 - a[i] ** 2)
            W[i] -= lr * gW
            b[i] -= lr * gb
    seconds = time.perf_counter() - start
    p = np.clip(a[-1][:, 0], 1e-12, 1 - 1e-12)
    print(json.dumps({"seconds": seconds, "loss": float(-np.mean(y * np.log(p) + (1 - y) * np.log(1 - p)))}))
`;

function numpy(task) {
  const out = execFileSync("/usr/bin/python3", ["-c", NUMPY], { input: JSON.stringify(task), env: { ...process.env, OPENBLAS_NUM_THREADS: "1" } });
  return JSON.parse(out.toString());
}

const fmt = (s) => `${(s * 1000).toFixed(0)} ms`;

// Mandelbrot: the producer as a figure calls it (12 frames), against numpy's counts alone.
{
  const args = [-2.2, 0.8, -1.2, 1.2, 400, 300];
  const t = performance.now();
  const grid = PICTURE_PRODUCERS.mandelbrot.run(args, { maxit: 2000 });
  const ours = (performance.now() - t) / 1000;
  const inside = Array.from(grid.frames.at(-1).values).filter((v) => v === 1).length;
  const reference = numpy({ kind: "mandelbrot", args: [...args, 2000] });
  console.log(`mandelbrot 400×300, maxit 2000: ours ${fmt(ours)} (12 frames), numpy ${fmt(reference.seconds)}; ratio ${(ours / reference.seconds).toFixed(2)}`);
  console.log(`  cells that never escape: ours ${inside}, numpy ${reference.inside}`);
}

// The network: 20,000 epochs are past what the mlp producer runs on the page (its training bound
// keeps a call to about a second), so the training it runs is called directly.
{
  const sizes = [2, 32, 32, 1];
  const t = performance.now();
  const run = trainMlp({ sizes, epochs: 20000, samples: 200, lr: 0.5, seed: 1, noise: 0.2, activation: "tanh" });
  const ours = (performance.now() - t) / 1000;
  const reference = numpy({ kind: "mlp", sizes, samples: 200, epochs: 20000 });
  console.log(`mlp(2, 32, 32, 1), 20,000 epochs, 200 points: ours ${fmt(ours)}, numpy ${fmt(reference.seconds)}; ratio ${(ours / reference.seconds).toFixed(2)}`);
  console.log(`  final training loss: ours ${run.frames.at(-1).loss.toFixed(4)}, numpy ${reference.loss.toFixed(4)}`);
}

// The memo after 64 distinct grids of 200 × 150 cells and 12 frames (360,000 values each).
{
  const heap = () => {
    globalThis.gc?.();
    return process.memoryUsage().heapUsed + process.memoryUsage().arrayBuffers;
  };
  const grid = (i) => produceDataset("mandelbrot", [-2.2, 0.8, -1.2, 1.2, 200, 150], { maxit: 100 + i });
  const before = heap();
  const ids = [];
  for (let i = 0; i < 64; i++) ids.push(new WeakRef(grid(i)));
  // A weak reference keeps its object alive until the current job ends: measure after it.
  await new Promise((resolve) => setTimeout(resolve, 0));
  const after = heap();
  // The newest datasets the memo still holds: asking again gives the very same object.
  let kept = 0;
  for (let i = 63; i >= 0 && ids[i].deref() !== undefined && grid(i) === ids[i].deref(); i--) kept++;
  console.log(
    `memo after 64 distinct grids of 360,000 values: ${((after - before) / 2 ** 20).toFixed(1)} MiB held, the newest ${kept} kept ` +
      `(bounded by ${MEMO_ENTRIES} entries and ${MEMO_CELLS.toLocaleString("en-GB")} values)` +
      (globalThis.gc ? "" : "; run with --expose-gc for a settled figure"),
  );
}

await server.close();
