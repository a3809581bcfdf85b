// The model's arguments to a tool are any JSON: each is read with its type
// checked, and a wrong type is said in words instead of being coerced.

import type { ToolAnswer } from "./tool-types";

/** A refusal that a handler answers as an error. */
export class Refusal extends Error {}

export const answer = (text: string): ToolAnswer => ({ text, isError: false });
export const refusal = (text: string): ToolAnswer => ({ text, isError: true });

/** The arguments as an object; none at all counts as an empty one. */
export function argumentsOf(args: unknown): Readonly<Record<string, unknown>> {
  if (args === undefined || args === null) return {};
  if (typeof args !== "object" || Array.isArray(args)) throw new Refusal("The arguments must be a JSON object.");
  return args as Record<string, unknown>;
}

/** A text argument: undefined when absent, refused when it is anything but a string (null too). */
export function optionalText(args: Readonly<Record<string, unknown>>, key: string): string | undefined {
  const value = args[key];
  if (value === undefined) return undefined;
  if (typeof value !== "string") throw new Refusal(`The argument "${key}" must be a string.`);
  return value;
}

/** A true-or-false argument: undefined when absent. */
export function optionalFlag(args: Readonly<Record<string, unknown>>, key: string): boolean | undefined {
  const value = args[key];
  if (value === undefined) return undefined;
  if (typeof value !== "boolean") throw new Refusal(`The argument "${key}" must be true or false.`);
  return value;
}

/** Whether a text is missing or blank. */
export const blank = (text: string | undefined): text is undefined | "" => text === undefined || text.trim() === "";

/** Each line of a text prefixed by its number, right-aligned in four places, and two blanks. */
export function numberedLines(text: string): string {
  return linesOf(text)
    .map((line, i) => `${String(i + 1).padStart(4)}  ${line}`)
    .join("\n");
}

/** The lines of a text; a final line break ends the last line rather than starting another. */
export function linesOf(text: string): string[] {
  if (text === "") return [];
  return text.replace(/\r?\n$/, "").split(/\r?\n/);
}
