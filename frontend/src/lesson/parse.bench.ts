/**
 * Reading a 1 MB lesson, against the bare Markdown reader with the same four
 * extensions (remark-parse, remark-gfm, remark-math, remark-directive) on the
 * same text in the same run. The goal is at most 1.2 times the bare reader.
 * Run with: npx vitest bench --run src/lesson
 */
import { bench, describe } from "vitest";
import { unified } from "unified";
import remarkParse from "remark-parse";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkDirective from "remark-directive";
import { parseLesson } from "./index";

const bare = unified().use(remarkParse).use(remarkGfm).use(remarkMath).use(remarkDirective).freeze();

/** One section of a lesson, with its own labels. */
function section(n: number): string {
  return `## Section ${n} {#sec:s${n}}

We study $f(x) = x^2 + ${n}$ on $[a, b]$, as in @sec:s${Math.max(1, n - 1)} and [@rudin1976, p. ${n}; -@apostol1974].
A ratio 3:4 stays prose, *emphasis* and **strong** and \`code\` too.

:::theorem[Mean value ${n}]{#thm:t${n} lean="exists_deriv_eq_slope" module="Mathlib.Analysis.Calculus.Deriv.MeanValue"}
If $f$ is continuous on $[a, b]$ and differentiable on $(a, b)$, then some $c$ has
$$
f'(c) = \\frac{f(b) - f(a)}{b - a} \\label{eq:e${n}}
$$
:::

:::proof
By @thm:t${n} and \\eqref{eq:e${n}}, with Rolle's theorem applied to $g$.
:::

$$
\\begin{align} g(x) &= f(x) - \\lambda x \\\\ g'(x) &= f'(x) - \\lambda \\label{eq:g${n}} \\end{align}
$$

- one item with @eq:g${n}
- another, see Figure @fig:f${n}
  1. nested

| $x$ | $f(x)$ |
| --- | --- |
| 0 | ${n} |
| 1 | ${n + 1} |

\`\`\`figure {#fig:f${n} caption="The secant and the tangent" scenario=mean-value}
plot f
\`\`\`

\`\`\`python {#py:p${n}}
print(${n})
\`\`\`

`;
}

const parts: string[] = [];
let size = 0;
for (let n = 1; size < 1 << 20; n++) {
  const s = section(n);
  parts.push(s);
  size += s.length;
}
const text = parts.join("").slice(0, 1 << 20);

function median(xs: number[]): number {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[sorted.length >> 1]!;
}

// Interleaved rounds, so that both readers meet the same machine state.
const lessonMillis: number[] = [];
const bareMillis: number[] = [];
for (let round = 0; round < 7; round++) {
  let start = performance.now();
  bare.parse(text);
  bareMillis.push(performance.now() - start);
  start = performance.now();
  parseLesson(text);
  lessonMillis.push(performance.now() - start);
}
const ratio = median(lessonMillis) / median(bareMillis);
console.log(
  `parseLesson on ${(text.length / 1024).toFixed(0)} KB: ${median(lessonMillis).toFixed(0)} ms; ` +
    `bare four-extension reader: ${median(bareMillis).toFixed(0)} ms; ratio ${ratio.toFixed(2)} (goal at most 1.2)`,
);

describe("a 1 MB lesson", () => {
  bench("parseLesson", () => void parseLesson(text), { iterations: 3, warmupIterations: 1 });
  bench("bare four-extension reader", () => void bare.parse(text), { iterations: 3, warmupIterations: 1 });
});
