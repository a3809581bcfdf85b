// Our licence reader beside npm's spdx-expression-parse on generated SPDX
// expressions (identifiers from spdx-license-ids): the same grouping, the
// same operators binding the same operands, and the same licence, "+" and
// exception in every term.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { join } from "node:path";

function peer(name) {
  // The front-end's modules first; npm carries both packages itself as well.
  for (const base of [join(process.env.QUORVANE_SOURCE_DIR ?? ".", "frontend", "package.json"), "/usr/lib/node_modules/npm/package.json"]) {
    try {
      return createRequire(base)(name);
    } catch {}
  }
  return undefined;
}

const parse = peer("spdx-expression-parse");
const ids = peer("spdx-license-ids");
const exceptions = peer("spdx-exceptions");

// A small seeded generator, so a failure can be replayed.
function generator(seed) {
  let state = seed >>> 0;
  return (n) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % n;
  };
}

function expression(pick, depth) {
  if (depth === 0 || pick(3) === 0) {
    let term = ids[pick(ids.length)];
    if (pick(6) === 0) term += "+";
    if (exceptions && pick(5) === 0) term += ` WITH ${exceptions[pick(exceptions.length)]}`;
    return term;
  }
  const count = 2 + pick(3);
  const parts = [];
  for (let i = 0; i < count; i++) {
    const part = expression(pick, depth - 1);
    parts.push(part.includes(" ") && pick(2) === 0 ? `(${part})` : part);
  }
  return parts.reduce((joined, part) => `${joined} ${pick(2) ? "AND" : "OR"} ${part}`);
}

// Both readings as {op, args} trees with runs of one operator flattened.
function node(op, args) {
  const flat = args.flatMap((a) => (a.op === op ? a.args : [a]));
  return flat.length === 1 ? flat[0] : { op, args: flat };
}
function term(text) {
  let t = text.trim();
  const withAt = t.indexOf(" WITH ");
  const exception = withAt >= 0 ? t.slice(withAt + 6) : null;
  if (withAt >= 0) t = t.slice(0, withAt);
  const plus = t.endsWith("+");
  return { license: t.replace(/\+*$/, ""), plus, exception };
}
function ours(value) {
  if (typeof value === "string") return term(value);
  return node("or", value.or.map((alt) => node("and", alt.and.map(ours))));
}
function theirs(value) {
  if (value.license !== undefined) return { license: value.license, plus: !!value.plus, exception: value.exception ?? null };
  return node(value.conjunction, [theirs(value.left), theirs(value.right)]);
}

test("our grouping of generated expressions is spdx-expression-parse's", { skip: !parse || !ids || !process.env.LICENCE_PEER }, () => {
  const pick = generator(20261212);
  const texts = [];
  for (let i = 0; i < 2000; i++) texts.push(expression(pick, 3));
  const lines = execFileSync(process.env.LICENCE_PEER, { input: texts.join("\n") + "\n" }).toString().trim().split("\n");
  assert.equal(lines.length, texts.length);
  texts.forEach((text, i) => {
    assert.deepEqual(ours(JSON.parse(lines[i])), theirs(parse(text)), text);
  });
});
