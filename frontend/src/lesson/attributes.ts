/**
 * The attributes of a fence's opening line (```` ```figure {#fig:a caption="A curve"} ````)
 * and of a block's first line (`:::theorem[Title]{#thm:a lean="name"}`), read
 * and rewritten one at a time by the draft editor.
 */

/** The id and attributes of a fence's opening line. */
export interface FenceAttributes {
  id?: string;
  attrs: Record<string, string>;
}

const NAME = /^[A-Za-z][\w-]*$/;

// One attribute token, at the start or after a blank: `#id`, `name="value"` or `name=value`.
const FENCE_TOKEN = /(?<!\S)(?:#([^\s"']+)|([A-Za-z][\w-]*)="([^"]*)"|([A-Za-z][\w-]*)=(\S*))/g;

// Fence marks, an optional language word, the rest of the line.
const FENCE_LINE = /^([ \t]*)(`{3,}|~{3,})[ \t]*([^\s{]*)(.*)$/;

/** The attribute text of a fence line's rest: trimmed, one pair of braces dropped. */
function attributeText(rest: string): string {
  let text = rest.trim();
  if (text.startsWith("{")) text = text.slice(1);
  if (text.endsWith("}")) text = text.slice(0, -1);
  return text;
}

/** Reads the attributes written in a fence's opening line (after the fence marks and language). */
export function readFenceAttributes(line: string): FenceAttributes {
  const firstLine = line.split(/\r?\n|\r/, 1)[0] ?? "";
  const m = FENCE_LINE.exec(firstLine);
  // Without fence marks the line is taken as the text after them (a node's `meta`).
  const text = attributeText(m ? m[4]! : firstLine);
  return readAttributeText(text);
}

function readAttributeText(text: string): FenceAttributes {
  const result: FenceAttributes = { attrs: {} };
  for (const t of text.matchAll(FENCE_TOKEN)) {
    if (t[1] !== undefined) result.id = t[1];
    else if (t[2] !== undefined) result.attrs[t[2]] = t[3]!;
    else result.attrs[t[4]!] = t[5]!;
  }
  return result;
}

/** The attribute text with every token setting `name` cut out. */
function withoutFenceAttribute(text: string, name: string): string {
  const kept: string[] = [];
  let last = 0;
  for (const t of text.matchAll(FENCE_TOKEN)) {
    if ((t[2] ?? t[4]) !== name) continue;
    kept.push(text.slice(last, t.index));
    last = t.index + t[0].length;
  }
  kept.push(text.slice(last));
  return kept.map((piece) => piece.trim()).filter((piece) => piece !== "").join(" ");
}

/**
 * Sets one attribute on a fence's opening line; an empty value removes it.
 * A value holding a blank, "}" or a double quote is quoted, its double
 * quotes turned into single ones. Lines that are not fence openings, and
 * names an attribute cannot have, leave the line as it is.
 */
export function setFenceAttribute(line: string, name: string, value: string): string {
  const m = FENCE_LINE.exec(line);
  if (!m || !NAME.test(name)) return line;
  const [, indent, marks, lang] = m;
  let attrs = withoutFenceAttribute(attributeText(m[4]!), name);
  if (value !== "") {
    const flat = value.replace(/[\r\n]+/g, " ");
    const written = /[\s}"]/.test(flat) ? `${name}="${flat.replace(/"/g, "'")}"` : `${name}=${flat}`;
    attrs = attrs ? `${attrs} ${written}` : written;
  }
  const head = `${indent}${marks}${lang}`;
  return attrs ? `${head} {${attrs}}` : head;
}

// One attribute of a block: a name with an optional quoted or bare value, or
// any other run of characters (`#id`, `.class`, a stray quote).
const BLOCK_TOKEN = /([^\s"'=]+)(?:=(?:"[^"]*"|'[^']*'|[^\s"']*))?|"[^"]*"?|'[^']*'?|[^\s"']+/g;

// The first line of a block: colons, a name, an optional label, optional attributes.
const BLOCK_LINE = /^(:{3,}[ \t]*[\w-]+)(\[[^\n]*?\])?(?:\{(.*)\})?([ \t]*)$/;

/**
 * Sets one attribute on a `:::name` block's first line as `name="value"`
 * (double quotes dropped from the value); an absent or empty value removes
 * it. Any other first line leaves the text as it is.
 */
export function setBlockAttribute(text: string, name: string, value: string | undefined | null): string {
  const end = text.search(/\r?\n|\r/);
  const first = end < 0 ? text : text.slice(0, end);
  const rest = end < 0 ? "" : text.slice(end);
  const m = BLOCK_LINE.exec(first);
  if (!m || !NAME.test(name)) return text;
  const [, head, label = "", inside = "", trail] = m;
  // Every way of writing the attribute goes, so that a removal really removes it.
  const kept: string[] = [];
  for (const t of inside.matchAll(BLOCK_TOKEN)) if (t[1] !== name) kept.push(t[0]);
  let attrs = kept.join(" ");
  if (value !== undefined && value !== null && value !== "") {
    // The reader decodes character references in values ("&#0;", "&amp;"),
    // so an ampersand is written as one for the value to read back as given.
    const written = `${name}="${value.replace(/"/g, "").replace(/[\r\n]+/g, " ").replace(/&/g, "&amp;")}"`;
    attrs = attrs ? `${attrs} ${written}` : written;
  }
  return `${head}${label}${attrs ? `{${attrs}}` : ""}${trail}${rest}`;
}

