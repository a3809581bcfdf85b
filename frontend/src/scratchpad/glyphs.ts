// MathJax's SVG drawings, made cheaper for the browser to lay out. Pure.

const GLYPH = /<path id="([^"]+)" d="([^"]*)"><\/path>/g;
const GLYPH_USE = /<use ([^>]*?)xlink:href="#([^"]+)"([^>]*)><\/use>/g;

/**
 * A drawing with each glyph drawn in place rather than referenced: a
 * reference makes the browser build and lay out a copy of the glyph behind
 * it, which for a palette of drawings took twice the time of the paths
 * themselves. The drawing as it was when some reference is not to a glyph.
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

const SVG_NS = "http://www.w3.org/2000/svg";

/** Whether a group only places what it holds: no attributes but its transform and data. */
function onlyPlaces(group: Element): boolean {
  for (const attribute of group.attributes) {
    if (attribute.name !== "transform" && !attribute.name.startsWith("data-")) return false;
  }
  return true;
}

/**
 * Flattens a drawing's groups into its first group: each shape below it
 * takes its groups' transforms, outermost first, ahead of its own. MathJax
 * nests a group per node of the formula, twice the shapes it draws, and the
 * browser lays out every one. Left as it is when a group below the first
 * does more than place its content, or a drawing holds another.
 */
export function flattenGroups(svg: Element): void {
  const top = svg.firstElementChild;
  if (!top || top.namespaceURI !== SVG_NS || top.localName !== "g" || svg.getElementsByTagNameNS(SVG_NS, "svg").length > 0) return;
  const groups = [...top.getElementsByTagNameNS(SVG_NS, "g")];
  if (!groups.every(onlyPlaces)) return;
  const shapes: Element[] = [];
  const collect = (group: Element, transform: string) => {
    for (const child of [...group.children]) {
      const own = child.getAttribute("transform");
      const all = own === null ? transform : transform === "" ? own : `${transform} ${own}`;
      if (child.namespaceURI === SVG_NS && child.localName === "g") {
        collect(child, all);
      } else {
        if (all !== "") child.setAttribute("transform", all);
        shapes.push(child);
      }
    }
  };
  collect(top, "");
  top.replaceChildren(...shapes);
}
