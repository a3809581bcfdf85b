import { FigureError } from "./errors";

/** A plane point has no `z` at all, which is different from `z` = 0. */
export interface Point {
  readonly x: number;
  readonly y: number;
  readonly z?: number;
}

export type Value = number | Point | readonly Value[];

export type ValueKind = "number" | "point" | "list";

export function kindOf(v: Value): ValueKind {
  if (typeof v === "number") return "number";
  return Array.isArray(v) ? "list" : "point";
}

export function isPoint(v: Value): v is Point {
  return typeof v === "object" && !Array.isArray(v);
}

export function isList(v: Value): v is readonly Value[] {
  return Array.isArray(v);
}

/** A condition is true when it is a number other than 0 and not NaN. */
export function isTrue(v: number): boolean {
  return v !== 0 && !Number.isNaN(v);
}

export function needNumber(v: Value, what: string): number {
  if (typeof v === "number") return v;
  throw new FigureError(`${what} is a ${kindOf(v)} where a number is needed`);
}

export function needList(v: Value, what: string): readonly Value[] {
  if (Array.isArray(v)) return v;
  throw new FigureError(`${what} should be a list`);
}

export function makePoint(x: number, y: number, z?: number): Point {
  return z === undefined ? { x, y } : { x, y, z };
}

export function inSpace(...ps: Point[]): boolean {
  return ps.some((p) => p.z !== undefined);
}

export function addPoints(p: Point, q: Point): Point {
  return inSpace(p, q) ? { x: p.x + q.x, y: p.y + q.y, z: (p.z ?? 0) + (q.z ?? 0) } : { x: p.x + q.x, y: p.y + q.y };
}

export function subPoints(p: Point, q: Point): Point {
  return inSpace(p, q) ? { x: p.x - q.x, y: p.y - q.y, z: (p.z ?? 0) - (q.z ?? 0) } : { x: p.x - q.x, y: p.y - q.y };
}

/** Scaling keeps the point's dimension. */
export function scalePoint(p: Point, k: number): Point {
  return p.z === undefined ? { x: p.x * k, y: p.y * k } : { x: p.x * k, y: p.y * k, z: p.z * k };
}

export function dot(p: Point, q: Point): number {
  return p.x * q.x + p.y * q.y + (p.z ?? 0) * (q.z ?? 0);
}

/** Always a point in space. */
export function cross(p: Point, q: Point): Point {
  const pz = p.z ?? 0;
  const qz = q.z ?? 0;
  return { x: p.y * qz - pz * q.y, y: pz * q.x - p.x * qz, z: p.x * q.y - p.y * q.x };
}

export function norm(p: Point): number {
  return Math.hypot(p.x, p.y, p.z ?? 0);
}

export function unit(p: Point): Point {
  return scalePoint(p, 1 / norm(p));
}

/** A whole number as it is, anything else with three decimals (used in messages about indices). */
export function formatIndex(i: number): string {
  return Number.isInteger(i) ? String(i) : i.toFixed(3);
}
