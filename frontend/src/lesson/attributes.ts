/** The id and attributes of a fence's opening line. */
export interface FenceAttributes {
  id?: string;
  attrs: Record<string, string>;
}

/** Reads `{#id name="value" name=value}` after the fence marks and language. */
export function readFenceAttributes(line: string): FenceAttributes {
  void line;
  return { attrs: {} };
}

/** Sets (or, with an empty value, removes) one attribute on a fence's opening line. */
export function setFenceAttribute(line: string, name: string, value: string): string {
  void name; void value;
  return line;
}

/** Sets (or, with an absent or empty value, removes) one attribute on a `:::name` block's first line. */
export function setBlockAttribute(text: string, name: string, value: string | undefined): string {
  void name; void value;
  return text;
}
