/** Computed captions in labels: #{expr} or #{expr:d} replaced by the value in the frame. */
import { compileExpression } from "./compile";
import type { Compiled, Environment } from "./environment";
import type { Value } from "./values";

const CAPTION = /#\{([^:}]*)(?::(\d))?\}/g;

// Labels are filled on every frame; each caption's expression is compiled once.
const compiled = new Map<string, Compiled | null>();
const COMPILED_LIMIT = 1000;

function compiledCaption(expr: string): Compiled | null {
  let c = compiled.get(expr);
  if (c === undefined) {
    try {
      c = compileExpression(expr);
    } catch {
      c = null;
    }
    if (compiled.size >= COMPILED_LIMIT) compiled.delete(compiled.keys().next().value!);
    compiled.set(expr, c);
  }
  return c;
}

function formatNumber(v: number, decimals: number): string {
  if (!Number.isFinite(v)) return "—";
  const text = v.toFixed(decimals);
  // -0.001 with two decimals is "-0.00": a caption shows it as 0.00.
  return /^-0\.?0*$/.test(text) ? text.slice(1) : text;
}

function formatValue(v: Value, decimals: number): string {
  if (typeof v === "number") return formatNumber(v, decimals);
  if (Array.isArray(v)) return `[${v.map((x) => formatValue(x, decimals)).join(", ")}]`;
  const p = v as { x: number; y: number; z?: number };
  const parts = [p.x, p.y, ...(p.z === undefined ? [] : [p.z])].map((x) => formatNumber(x, decimals));
  return `(${parts.join(", ")})`;
}

/** The text with each caption replaced by its value; a caption that fails shows "?". */
export function fillCaption(text: string, env: Environment): string {
  if (!text.includes("#{")) return text;
  return text.replace(CAPTION, (_, expr: string, digits: string | undefined) => {
    const c = compiledCaption(expr);
    if (!c) return "?";
    try {
      return formatValue(c(env), digits === undefined ? 2 : Number(digits));
    } catch {
      return "?";
    }
  });
}
