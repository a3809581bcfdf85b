// MathJax's SVG drawings with their glyphs drawn in place. Pure.

const GLYPH = /<path id="([^"]+)" d="([^"]*)"><\/path>/g;
const GLYPH_USE = /<use ([^>]*?)xlink:href="#([^"]+)"([^>]*)><\/use>/g;

/**
 * A drawing with each glyph drawn in place rather than referenced: a
 * reference makes the browser build and lay out a copy of the glyph behind
 * it, which for a palette of drawings took twice the time of the paths
 * themselves, and for a figure's caption that shows a slider's value, new
 * on every frame, half of that frame's work on the caption. The drawing as
 * it was when some reference is not to a glyph.
 */
export function glyphsInPlace(svg: string): string {
  const glyphs = new Map<string, string>();
  for (const [, id, d] of svg.matchAll(GLYPH)) glyphs.set(id!, d!);
  let whole = true;
  const drawn = svg.replace(GLYPH_USE, (use, before: string, id: string, after: string) => {
    const d = glyphs.get(id);
    if (d === undefined) {
      whole = false;
      return use;
    }
    return `<path ${before}d="${d}"${after}></path>`;
  });
  return whole ? drawn.replace(/<defs>(?:<path [^>]*><\/path>)*<\/defs>/g, "") : svg;
}
