// MathJax's SVG drawings, made cheaper for the browser to lay out: their groups flattened, their shapes joined.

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

/** An affine map as SVG writes it: x' = a x + c y + e, y' = b x + d y + f. */
type Affine = readonly [number, number, number, number, number, number];

const IDENTITY: Affine = [1, 0, 0, 1, 0, 0];

function times([a, b, c, d, e, f]: Affine, [A, B, C, D, E, F]: Affine): Affine {
  return [a * A + c * B, b * A + d * B, a * C + c * D, b * C + d * D, a * E + c * F + e, b * E + d * F + f];
}

const NUMBER = /[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g;

/** A transform attribute of translations and scales as one map, or null for anything else. */
function transformOf(text: string | null): Affine | null {
  if (text === null) return IDENTITY;
  let map = IDENTITY;
  let understood = true;
  const rest = text.replace(/\s*([a-z]+)\(([^)]*)\)\s*,?/gi, (_, name: string, args: string) => {
    const n = (args.match(NUMBER) ?? []).map(Number);
    if (name === "translate" && (n.length === 1 || n.length === 2)) map = times(map, [1, 0, 0, 1, n[0]!, n[1] ?? 0]);
    else if (name === "scale" && (n.length === 1 || n.length === 2)) map = times(map, [n[0]!, 0, 0, n[1] ?? n[0]!, 0, 0]);
    else understood = false;
    return "";
  });
  return understood && rest.trim() === "" ? map : null;
}

const short = (n: number) => String(Math.round(n * 1000) / 1000);

/**
 * Path data with every point moved by `map`, or null for data this does not
 * read: only absolute moves, lines, curves and closes, whose numbers all come
 * in points.
 */
function movedPath(d: string, [a, b, c, dd, e, f]: Affine): string | null {
  if (d.trim() === "") return "";
  if (!/^\s*M/.test(d) || /[^MLCQZ\d\s,.eE+-]/.test(d)) return null;
  let out = "";
  for (const [, command, args] of d.matchAll(/([MLCQZ])([^MLCQZ]*)/g)) {
    const n = (args!.match(NUMBER) ?? []).map(Number);
    if (args!.replace(NUMBER, "").replace(/[\s,]/g, "") !== "") return null;
    if (command === "Z" ? n.length > 0 : n.length === 0 || n.length % 2 !== 0) return null;
    out += command;
    for (let i = 0; i < n.length; i += 2) {
      const [x, y] = [n[i]!, n[i + 1]!];
      out += `${i > 0 ? " " : ""}${short(a * x + c * y + e)} ${short(b * x + dd * y + f)}`;
    }
  }
  return out;
}

const keptOnly = (element: Element, names: readonly string[]) =>
  [...element.attributes].every((attribute) => names.includes(attribute.name) || attribute.name.startsWith("data-"));

/**
 * Draws a flattened drawing as one path and its rectangles: each shape's
 * points moved by its transforms and the group's, the paths joined into the
 * data of a single one, each element taking the group's colours. The browser
 * lays out, transforms and paints each shape of a drawing on its own, and a
 * palette of them holds a hundred. Rectangles (rules and bars) stay
 * rectangles, drawn as crisply as before. Left as it is when it holds
 * anything but a group of paths and rectangles placed by translations and
 * scales.
 */
export function oneShape(svg: Element): void {
  const top = svg.firstElementChild;
  if (!top || top.nextElementSibling || top.namespaceURI !== SVG_NS || top.localName !== "g") return;
  if (!keptOnly(top, ["fill", "stroke", "stroke-width", "transform"])) return;
  const outer = transformOf(top.getAttribute("transform"));
  if (!outer || top.children.length === 0) return;
  let d = "";
  const rects: (readonly [number, number, number, number])[] = [];
  for (const shape of top.children) {
    const map = transformOf(shape.getAttribute("transform"));
    if (!map || shape.namespaceURI !== SVG_NS) return;
    const [a, b, c, dd, e, f] = times(outer, map);
    if (shape.localName === "path" && keptOnly(shape, ["d", "transform"])) {
      const moved = movedPath(shape.getAttribute("d") ?? "", [a, b, c, dd, e, f]);
      if (moved === null) return;
      d += moved;
    } else if (shape.localName === "rect" && keptOnly(shape, ["x", "y", "width", "height", "transform"]) && b === 0 && c === 0) {
      const [x, y, w, h] = ["x", "y", "width", "height"].map((name) => Number(shape.getAttribute(name) ?? 0)) as [number, number, number, number];
      if (![x, y, w, h].every(Number.isFinite) || w < 0 || h < 0) return;
      // A flip leaves the rectangle's corner at its other side.
      rects.push([a * x + e + Math.min(0, a * w), dd * y + f + Math.min(0, dd * h), Math.abs(a * w), Math.abs(dd * h)]);
    } else {
      return;
    }
  }
  const shapes: Element[] = [];
  const shape = (name: string, attributes: Record<string, string>) => {
    const element = document.createElementNS(SVG_NS, name);
    for (const attribute of top.attributes) {
      if (attribute.name !== "transform" && !attribute.name.startsWith("data-")) element.setAttribute(attribute.name, attribute.value);
    }
    for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
    shapes.push(element);
  };
  if (d !== "") shape("path", { d });
  for (const [x, y, width, height] of rects) shape("rect", { x: short(x), y: short(y), width: short(width), height: short(height) });
  top.replaceWith(...shapes);
}
