/**
 * The glyph ranges of the New Computer Modern SVG font. Each range is a
 * module of its own, built into a separate file of the front-end and loaded
 * the first time MathJax needs a glyph from it.
 */

const RANGES = import.meta.glob("../../node_modules/@mathjax/mathjax-newcm-font/mjs/svg/dynamic/*.js");

const BY_FILE: ReadonlyMap<string, () => Promise<unknown>> = new Map(
  Object.entries(RANGES).map(([path, load]) => [path.slice(path.lastIndexOf("/") + 1), load]),
);

/** The range files by their file name, as "latin.js". */
export function rangeFileNames(): string[] {
  return [...BY_FILE.keys()];
}

/**
 * Loads the range that MathJax asks for by path; only the path's last
 * component counts, with ".js" added when it has none.
 */
export function loadFontFile(path: string): Promise<unknown> {
  let file = path.slice(path.lastIndexOf("/") + 1);
  if (!file.endsWith(".js")) file += ".js";
  const load = BY_FILE.get(file);
  if (!load) return Promise.reject(new Error(`MathJax asked for an unknown file: ${path}`));
  return load();
}
