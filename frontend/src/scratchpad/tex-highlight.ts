// TeX colouring for the scratchpad's editor. The colours are the theme's own
// custom properties, so they change with the theme without rebuilding the
// editor, and they stay as readable on the editor's background as the rest of
// the page's text.
import { HighlightStyle, StreamLanguage, syntaxHighlighting } from "@codemirror/language";
import { stex } from "@codemirror/legacy-modes/mode/stex";
import { tags } from "@lezer/highlight";

const texStyle = HighlightStyle.define([
  // Commands, escaped characters and the spacing commands.
  { tag: tags.tagName, color: "var(--link)" },
  // Math delimiters ($, \[ … \]) and package-like arguments.
  { tag: [tags.keyword, tags.atom], color: "var(--good)" },
  { tag: tags.number, color: "var(--warn)" },
  { tag: tags.bracket, color: "var(--muted)" },
  { tag: tags.comment, color: "var(--muted)", fontStyle: "italic" },
  // A closing brace with nothing open.
  { tag: tags.invalid, color: "var(--error)" },
]);

/** The editor extensions that make it a TeX editor: the language and its colours. */
export const texHighlighting = [StreamLanguage.define(stex), syntaxHighlighting(texStyle)];
