// Markdown colouring for the draft's source. The colours are the theme's own
// custom properties, so they follow the theme without rebuilding the editor
// and stay as readable on the editor's background as the page's own text.
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { tags } from "@lezer/highlight";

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

/** The draft editor's Markdown colours. */
export const markdownHighlighting = syntaxHighlighting(markdownStyle);
