// Markdown colouring for the draft's source. The colours are the theme's own
// custom properties, so they follow the theme without rebuilding the editor
// and stay as readable on the editor's background as the page's own text.
//
// A long draft is coloured a section at a time. Colouring the shown part
// from the whole tree passed over every block above it, twelve thousand at
// the end of a draft of two megabytes, at every key.
import { HighlightStyle, syntaxTree } from "@codemirror/language";
import { Prec, RangeSetBuilder } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import type { Tree } from "@lezer/common";
import { type Highlighter, highlightTree, tags } from "@lezer/highlight";
import { lastAtOrBefore, sectionsOfTree } from "./markdown-sections";

const markdownStyle = HighlightStyle.define([
  { tag: tags.heading, color: "var(--fg)", fontWeight: "bold" },
  { tag: tags.emphasis, fontStyle: "italic" },
  { tag: tags.strong, fontWeight: "bold" },
  { tag: tags.strikethrough, textDecoration: "line-through" },
  // Link text and reference labels read as links; the address itself is quieter.
  { tag: [tags.link, tags.labelName], color: "var(--link)", textDecoration: "underline" },
  { tag: tags.url, color: "var(--muted)", textDecoration: "underline" },
  // Inline code and code blocks.
  { tag: tags.monospace, color: "var(--good)" },
  // The marks themselves: #, *, `, [ ], > and the like.
  { tag: [tags.processingInstruction, tags.contentSeparator, tags.meta], color: "var(--muted)" },
  // Backslash escapes, where TeX commands such as \{ show in the text.
  { tag: [tags.escape, tags.character], color: "var(--warn)" },
  { tag: tags.quote, color: "var(--muted)", fontStyle: "italic" },
  { tag: tags.comment, color: "var(--muted)", fontStyle: "italic" },
  { tag: tags.invalid, color: "var(--error)" },
]);

/**
 * The styles `highlighter` gives `tree` from `from` to `to`, in order: a tree
 * parsed in sections is gone through only in the sections in that range.
 */
export function highlightSections(tree: Tree, highlighter: Highlighter, from: number, to: number, put: (from: number, to: number, style: string) => void): void {
  const sections = sectionsOfTree(tree);
  if (sections === null) return highlightTree(tree, highlighter, put, from, to);
  const { children, positions } = sections;
  for (let i = Math.max(0, lastAtOrBefore(positions, from)); i < children.length && positions[i]! < to; i++) {
    const at = positions[i]!;
    const section = children[i]!;
    if (at + section.length <= from) continue;
    highlightTree(section, highlighter, (start, end, style) => put(start + at, end + at, style), Math.max(0, from - at), Math.min(section.length, to - at));
  }
}

const marks = new Map<string, Decoration>();
function markOf(style: string): Decoration {
  let mark = marks.get(style);
  if (mark === undefined) marks.set(style, (mark = Decoration.mark({ class: style })));
  return mark;
}

function coloured(view: EditorView, tree: Tree): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of view.visibleRanges) highlightSections(tree, markdownStyle, from, to, (start, end, style) => builder.add(start, end, markOf(style)));
  return builder.finish();
}

const colouring = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    private tree: Tree;
    private colouredTo: number;

    constructor(view: EditorView) {
      this.tree = syntaxTree(view.state);
      this.decorations = coloured(view, this.tree);
      this.colouredTo = view.viewport.to;
    }

    update(update: ViewUpdate) {
      const tree = syntaxTree(update.state);
      const { viewport } = update.view;
      const colouredTo = update.changes.mapPos(this.colouredTo, 1);
      if (tree.length < viewport.to && tree.type === this.tree.type && colouredTo >= viewport.to) {
        // A tree not parsed as far as the text shown yet: the colours stay where they were, moved with the text.
        this.decorations = this.decorations.map(update.changes);
        this.colouredTo = colouredTo;
      } else if (tree !== this.tree || update.viewportChanged) {
        this.tree = tree;
        this.decorations = coloured(update.view, tree);
        this.colouredTo = viewport.to;
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

/** The draft editor's Markdown colours. */
export const markdownHighlighting = [EditorView.styleModule.of(markdownStyle.module!), Prec.high(colouring)];
