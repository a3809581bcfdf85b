// Lean reading benchmark: reading cards and narration of an answer with 200
// declarations and 5,000 proof steps, beside JSON.parse of the same answer's
// text, in the same run. The ratio of medians is the figure (goal: at most 3).
//
//   node bench/lean_reading.mjs [RUNS]
import { fileURLToPath } from "node:url";

const frontend = fileURLToPath(new URL("../frontend/", import.meta.url));
const { createServer } = await import(new URL("../frontend/node_modules/vite/dist/node/index.js", import.meta.url));
const runs = Number(process.argv[2] ?? 15);
const DECLARATIONS = 200;
const STEPS_EACH = 25;

const server = await createServer({ root: frontend, configFile: false, logLevel: "error", server: { middlewareMode: true, hmr: false }, appType: "custom" });
const { readDeclarations } = await server.ssrLoadModule("/src/lean/reading/index.ts");
const { narrateSteps } = await server.ssrLoadModule("/src/lean/words/index.ts");

const R = "\\mathbb{R}";
const hyp = (name, typeTeX, isProp) => ({ names: [name], namesTeX: name, type: typeTeX, typeTeX, isProp });
const TACTICS = ["intro x hx", "rw [← add_comm, mul_one] at h ⊢", "obtain ⟨c, hc⟩ := foo x", "have h : 0 < x := by positivity", "simp only [foo] at h", "linarith", "exact h", "apply le_of_lt", "norm_num", "constructor"];

function answer() {
  const steps = [];
  const declarations = [];
  const lemmas = [];
  for (let d = 0; d < DECLARATIONS; d++) {
    const line = d * (STEPS_EACH + 3);
    const root = steps.length;
    const hyps = [hyp("f", `${R} \\to ${R}`, false), hyp("a", R, false), hyp("b", R, false), hyp("hab", "a < b", true)];
    for (let s = 0; s < STEPS_EACH; s++) {
      const before = [{ "case?": null, hyps: hyps.concat(Array.from({ length: s % 5 }, (_, k) => hyp(`h${k}`, `f\\,a_{${k}} \\le b`, true))), target: "f a = f b", targetTeX: `f\\,a = f\\,b + ${s}` }];
      const after = s === STEPS_EACH - 1 ? [] : [{ ...before[0], targetTeX: `f\\,a = f\\,b + ${s + 1}`, hyps: before[0].hyps.concat([hyp(`n${s}`, `0 < ${s}`, true)]) }];
      steps.push({
        line: line + 1 + s, col: 2, endLine: line + 1 + s, endCol: 30, tactic: s === 0 ? "by" : TACTICS[s % TACTICS.length], kind: s === 0 ? "by" : "tactic",
        goalsBefore: before, goalsAfter: s === 0 ? before : after, parent: s === 0 ? null : root, uses: [`lemma_${d}_${s % 3}`], chain: [],
        how: s % 7 === 3 ? { kind: "linarith", terms: [{ coefficient: "2", factTeX: "a - b < 0" }, { coefficient: "1", factTeX: "b - a \\le 0" }], sumTeX: "a - b" } : null,
      });
    }
    for (let k = 0; k < 3; k++) lemmas.push({ name: `lemma_${d}_${k}`, kind: "theorem", module: "Mathlib.Foo", doc: k === 0 ? "The **mean value theorem**." : null, law: k === 1 ? { kind: "comm", opTeX: "+" } : null });
    declarations.push({
      name: `Demo.N${d}.thm_${d}`, kind: "theorem", line, endLine: line + STEPS_EACH + 1, doc: "A theorem about `f`.", axioms: ["propext", "Quot.sound"], proof: "tactic",
      statement: {
        binders: [
          { role: "type", names: ["G"], namesTeX: "G", typeTeX: "\\mathrm{Type}", explicit: false },
          { role: "instance", names: ["i"], namesTeX: "i", typeTeX: "\\mathrm{Group}\\,G", explicit: false, cls: "Group", clsIs: "a group", clsArgsTeX: "G" },
          { role: "variable", names: ["a", "b"], namesTeX: "a,\\ b", typeTeX: "G", explicit: true },
          { role: "hypothesis", names: ["h"], namesTeX: "h", typeTeX: "a = b", explicit: true },
        ],
        isProp: true, conclusionTeX: "a \\cdot b = b \\cdot a", glosses: [{ name: "Group", termTeX: "G", meaningWords: "a set with an operation", depth: 0 }],
      },
    });
  }
  return { steps, messages: [], declarations, computations: [], lemmas, details: [], millis: 1 };
}

const text = JSON.stringify(answer());
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const parseTimes = [];
const readTimes = [];
let sink = 0;
for (let r = 0; r < runs + 3; r++) {
  let t = performance.now();
  const parsed = JSON.parse(text);
  const parseMs = performance.now() - t;
  t = performance.now();
  const reading = readDeclarations(parsed);
  const told = narrateSteps(parsed.steps);
  const readMs = performance.now() - t;
  sink += reading.cards.length + told.length;
  // The first runs warm the engine up.
  if (r >= 3) {
    parseTimes.push(parseMs);
    readTimes.push(readMs);
  }
}
await server.close();
const parse = median(parseTimes);
const read = median(readTimes);
console.log(`answer: ${(text.length / 1024).toFixed(0)} KiB, ${DECLARATIONS} declarations, ${DECLARATIONS * STEPS_EACH} steps (${sink} cards and sentences made)`);
console.log(`JSON.parse of the answer:            median ${parse.toFixed(2)} ms over ${runs} runs`);
console.log(`readDeclarations + narrateSteps:     median ${read.toFixed(2)} ms`);
console.log(`ratio: ${(read / parse).toFixed(2)}× (goal ≤ 3×)`);
