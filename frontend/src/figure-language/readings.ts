/**
 * What a piece of drawing read from its frame: each name it reads, and
 * through the figure's functions reads further, with its value and its
 * function. A drawing made from the same reading is the same drawing.
 */
import type { Environment, UserFunction } from "./environment";
import { freeNames } from "./names";
import { isPoint, type Point, type Value } from "./values";

export type Reading = ReadonlyArray<readonly [string, Value | undefined, UserFunction | undefined]>;

const bodyNames = new WeakMap<UserFunction, ReadonlySet<string>>();

function namesOfBody(fn: UserFunction): ReadonlySet<string> {
  let names = bodyNames.get(fn);
  if (!names) {
    names = freeNames(fn.body, fn.params);
    bodyNames.set(fn, names);
  }
  return names;
}

/** The names read, and through the figure's functions read further, with what they are in env now. */
export function reading(env: Environment, direct: Iterable<string>): Reading {
  const seen = new Set<string>();
  const out: [string, Value | undefined, UserFunction | undefined][] = [];
  const visit = (name: string): void => {
    if (seen.has(name)) return;
    seen.add(name);
    const fn = env.userFn(name);
    out.push([name, env.lookup(name), fn]);
    if (fn) for (const n of namesOfBody(fn)) visit(n);
  };
  for (const name of direct) visit(name);
  return out;
}

function sameValue(a: Value | undefined, b: Value | undefined): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameValue(a[i] as Value, b[i] as Value)) return false;
    return true;
  }
  if (!isPoint(a) || !isPoint(b)) return false;
  const p = a as Point;
  const q = b as Point;
  return Object.is(p.x, q.x) && Object.is(p.y, q.y) && Object.is(p.z, q.z);
}

/** Whether env gives every name of the reading the same value and function. */
export function sameReading(env: Environment, read: Reading): boolean {
  for (const [name, value, fn] of read) {
    if (env.userFn(name) !== fn || !sameValue(env.lookup(name), value)) return false;
  }
  return true;
}
