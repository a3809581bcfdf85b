// What every part of a drawn lesson reads: the parsed document, its
// bibliography and citation numbers, the pack's files, the reader's trust in
// the text and whether elements carry their source ranges.

import { createContext } from "react";
import type { Definition, FootnoteDefinition, FootnoteReference, Nodes } from "mdast";
import type { Bibliography, LessonDoc } from "..";

/** A badge shown on a Lean block whose code was checked elsewhere. */
export interface LeanBadge {
  readonly tone: string;
  readonly title: string;
  readonly label: string;
}

export type LeanMark = (code: string) => LeanBadge | null | undefined;

/** Footnotes numbered by their first reference, as Markdown renderers number them. */
export interface FootnotePlan {
  /** Upper-cased identifiers in order of first reference. */
  readonly order: readonly string[];
  readonly definitions: ReadonlyMap<string, FootnoteDefinition>;
  /** Each reference's number and which reference of its note it is (1, 2, …). */
  readonly references: ReadonlyMap<FootnoteReference, { readonly number: number; readonly reuse: number }>;
  /** How often each note is referenced. */
  readonly counts: ReadonlyMap<string, number>;
}

export interface ViewContext {
  readonly doc: LessonDoc;
  readonly bibliography: Bibliography;
  /** Key to its 1-based place in the document's citation list. */
  readonly numbers: ReadonlyMap<string, number>;
  readonly files: Readonly<Record<string, string>>;
  readonly untrusted: boolean;
  readonly editable: boolean;
  readonly leanMark?: LeanMark;
  /** Link reference definitions by upper-cased identifier; the first one wins. */
  readonly definitions: ReadonlyMap<string, Definition>;
  readonly footnotes: FootnotePlan;
  /**
   * Shared by the contexts of successive readings whose blocks draw the
   * same, so that a block unchanged by an edit is not drawn again.
   */
  readonly drawsLike?: object;
  /**
   * Where the block drawn starts in the text: an editable view's source
   * ranges are counted from it, and the block's holder carries it, so that
   * a block an edit moved keeps its elements.
   */
  readonly origin?: number;
}

/** A source range as an editable view writes it: from the start of the block drawn. */
export function sourceRange(ctx: ViewContext, start: number, end: number): string {
  const origin = ctx.origin ?? 0;
  return `${start - origin}-${end - origin}`;
}

/** The drawn lesson's context, for parts of the page drawn inside it. */
export const LessonContext = createContext<ViewContext | null>(null);

function walk(node: Nodes, visit: (node: Nodes) => boolean | void): void {
  if (visit(node) === false) return;
  if ("children" in node) for (const child of node.children as Nodes[]) walk(child, visit);
}

export function linkDefinitions(root: Nodes): Map<string, Definition> {
  const found = new Map<string, Definition>();
  walk(root, (node) => {
    if (node.type === "definition") {
      const id = node.identifier.toUpperCase();
      if (!found.has(id)) found.set(id, node);
    }
  });
  return found;
}

/** Numbers footnotes in the order their references are met, notes' own references after the text's. */
export function planFootnotes(root: Nodes): FootnotePlan {
  const definitions = new Map<string, FootnoteDefinition>();
  walk(root, (node) => {
    if (node.type === "footnoteDefinition") {
      const id = node.identifier.toUpperCase();
      if (!definitions.has(id)) definitions.set(id, node);
    }
  });
  const order: string[] = [];
  const counts = new Map<string, number>();
  const references = new Map<FootnoteReference, { number: number; reuse: number }>();
  const visit = (node: Nodes) => {
    if (node.type === "footnoteDefinition") return false;
    if (node.type === "footnoteReference") {
      const id = node.identifier.toUpperCase();
      if (!counts.has(id)) order.push(id);
      const reuse = (counts.get(id) ?? 0) + 1;
      counts.set(id, reuse);
      references.set(node, { number: order.indexOf(id) + 1, reuse });
    }
    return true;
  };
  walk(root, visit);
  for (let i = 0; i < order.length; i++) {
    const note = definitions.get(order[i]!);
    if (note) for (const child of note.children) walk(child, visit);
  }
  return { order, definitions, references, counts };
}
