/**
 * Figures in space: the camera, the projection to the screen, the view's
 * own guides, light on filled faces, and the cutting of lines and large
 * faces into pieces that a painter's sort by depth draws correctly.
 *
 * What comes out is a list of plane shapes in screen coordinates (the
 * screen view's x and y ranges), each with its depth: farther first once
 * sorted. Points keep the point before projection in `space`.
 */
import { sampleArc } from "./affine";
import { FigureError } from "./errors";
import type { FigureView } from "./figure-ir";
import type { Shape, ShapeStyle } from "./figure-shapes";
import type { Point } from "./values";

type V3 = readonly [number, number, number];

const v3 = (p: Point): V3 => [p.x, p.y, p.z ?? 0];

export const DEFAULT_CAMERA = { az: 0.7, el: 0.42 } as const;
export const MAX_ELEVATION = 1.55;

export interface Projection {
  /** The figure's view, and the view of the screen the shapes are projected to. */
  readonly view: FigureView;
  readonly screen: FigureView;
  readonly centre: V3;
  /** Half the diagonal of the view's box. */
  readonly R: number;
  readonly right: V3;
  readonly up: V3;
  /** From the centre toward the viewer. */
  readonly toward: V3;
  readonly light: V3;
  readonly perspective: boolean;
}

/** The projection of a view in space seen from azimuth `az` and elevation `el` (clamped to ±1.55). */
export function makeProjection(view: FigureView, az: number, el: number): Projection {
  const e = Math.min(MAX_ELEVATION, Math.max(-MAX_ELEVATION, el));
  const [z0, z1] = view.z ?? [-1, 1];
  const centre: V3 = [(view.x[0] + view.x[1]) / 2, (view.y[0] + view.y[1]) / 2, (z0 + z1) / 2];
  const R = Math.hypot(view.x[1] - view.x[0], view.y[1] - view.y[0], z1 - z0) / 2;
  const right: V3 = [-Math.sin(az), Math.cos(az), 0];
  const up: V3 = [-Math.sin(e) * Math.cos(az), -Math.sin(e) * Math.sin(az), Math.cos(e)];
  const toward: V3 = [Math.cos(e) * Math.cos(az), Math.cos(e) * Math.sin(az), Math.sin(e)];
  const l = [0, 1, 2].map((i) => -0.35 * right[i] + 0.55 * up[i] + 0.75 * toward[i]);
  const ll = Math.hypot(l[0], l[1], l[2]);
  const A = R / (view.zoom ?? 1);
  const wide = view.width >= view.height;
  const X = wide ? (A * view.width) / view.height : A;
  const Y = wide ? A : (A * view.height) / view.width;
  const { xlabel: _x, ylabel: _y, ...rest } = view;
  const screen: FigureView = { ...rest, x: [-X, X], y: [-Y, Y], grid: false, axes: false };
  return {
    view, screen, centre, R, right, up, toward,
    light: [l[0] / ll, l[1] / ll, l[2] / ll],
    perspective: view.perspective,
  };
}

/**
 * The screen point and depth (larger is nearer) of p; undefined when
 * perspective would put it at or behind the eye: nearer than 0.1·R to it.
 */
export function projectPoint(proj: Projection, p: Point): { at: Point; depth: number } | undefined {
  const at = screenPoint(proj, p);
  return at === undefined ? undefined : { at, depth: lastDepth };
}

/** The depth of the point screenPoint last placed. */
let lastDepth = 0;

/**
 * The screen point of p, its depth left in lastDepth; undefined as for
 * projectPoint. The faces of a turning surface project thousands of
 * corners a frame: nothing is made for a corner but its screen point.
 */
function screenPoint(proj: Projection, p: Point): Point | undefined {
  const { centre: c, toward: t, right: r, up: u } = proj;
  const dx = p.x - c[0];
  const dy = p.y - c[1];
  const dz = (p.z ?? 0) - c[2];
  const depth = dx * t[0] + dy * t[1] + dz * t[2];
  let f = 1;
  if (proj.perspective) {
    if (!(depth < 3.9 * proj.R)) return undefined;
    f = (4 * proj.R) / (4 * proj.R - depth);
  }
  lastDepth = depth;
  return { x: (dx * r[0] + dy * r[1] + dz * r[2]) * f, y: (dx * u[0] + dy * u[1] + dz * u[2]) * f };
}

/** A step for a span s: the nice number (1, 2, 5 or 10 times a power of ten) nearest s/8. */
export function gridStep(span: number): number {
  const s = span / 8;
  const p = 10 ** Math.floor(Math.log10(s));
  const q = s / p;
  return p * (q < 1.5 ? 1 : q < 3.5 ? 2 : q < 7.5 ? 5 : 10);
}

const multiples = (lo: number, hi: number, step: number) => {
  const out: number[] = [];
  for (let k = Math.ceil(lo / step - 1e-9); k * step <= hi + 1e-9 * step; k++) out.push(k * step);
  return out;
};

const guidesOfView = new WeakMap<FigureView, readonly Shape[]>();

/** guides(view), made once per view: the same shapes each frame, so that their projections can be kept. */
function keptGuides(view: FigureView): readonly Shape[] {
  let shapes = guidesOfView.get(view);
  if (shapes === undefined) {
    shapes = guides(view);
    guidesOfView.set(view, shapes);
  }
  return shapes;
}

/** The view's grid, box and axes, in space, before projection. */
export function guides(view: FigureView): Shape[] {
  const [x0, x1] = view.x;
  const [y0, y1] = view.y;
  const [z0, z1] = view.z ?? [-1, 1];
  const out: Shape[] = [];
  if (view.grid) {
    const pieces: Point[][] = [
      ...multiples(x0, x1, gridStep(x1 - x0)).map((x) => [{ x, y: y0, z: z0 }, { x, y: y1, z: z0 }]),
      ...multiples(y0, y1, gridStep(y1 - y0)).map((y) => [{ x: x0, y, z: z0 }, { x: x1, y, z: z0 }]),
    ];
    out.push({ kind: "polyline", points: pieces, closed: false, style: { color: "grid", width: 1 } });
  }
  if (view.box) {
    const c = (i: number, j: number, k: number): Point => ({ x: i ? x1 : x0, y: j ? y1 : y0, z: k ? z1 : z0 });
    const edges: Point[][] = [];
    for (const a of [0, 1]) {
      for (const b of [0, 1]) {
        edges.push([c(0, a, b), c(1, a, b)], [c(a, 0, b), c(a, 1, b)], [c(a, b, 0), c(a, b, 1)]);
      }
    }
    out.push({ kind: "polyline", points: edges, closed: false, style: { color: "muted", width: 0.8, opacity: 0.7 } });
  }
  if (view.axes) {
    const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
    const o = { x: clamp(0, x0, x1), y: clamp(0, y0, y1), z: clamp(0, z0, z1) };
    const tips: [string, Point][] = [
      ["x", { ...o, x: x1 }],
      ["y", { ...o, y: y1 }],
      ["z", { ...o, z: z1 }],
    ];
    for (const [, tip] of tips) {
      out.push({ kind: "polyline", points: [[o, tip]], closed: false, arrow: true, style: { color: "muted", width: 1.2 } });
    }
    for (const [name, tip] of tips) out.push({ kind: "text", at: tip, text: name, style: { color: "muted", at: "above right" } });
  }
  return out;
}

/** A projected shape and its depth. */
export interface Placed {
  readonly shape: Shape;
  readonly depth: number;
}

/**
 * The light factor of a face: 0.32 + 0.68·|n·light|/|n| for its Newell
 * normal n, or 0.6 when that normal is zero. Asked of every face of a
 * turning surface on every frame: the normal is summed in place, with
 * nothing made for it.
 */
export function shadeOf(proj: Projection, corners: readonly Point[]): number {
  let nx = 0;
  let ny = 0;
  let nz = 0;
  for (let i = 0; i < corners.length; i++) {
    const { x, y } = corners[i];
    const z = corners[i].z ?? 0;
    const next = corners[i + 1 === corners.length ? 0 : i + 1];
    const x2 = next.x;
    const y2 = next.y;
    const z2 = next.z ?? 0;
    nx += (y - y2) * (z + z2);
    ny += (z - z2) * (x + x2);
    nz += (x - x2) * (y + y2);
  }
  const length = Math.sqrt(nx * nx + ny * ny + nz * nz);
  const l = proj.light;
  return length === 0 || !Number.isFinite(length) ? 0.6 : 0.32 + (0.68 * Math.abs(nx * l[0] + ny * l[1] + nz * l[2])) / length;
}

const RUN = 6;

/** How far a face reaches from its first corner. */
function reachOf(corners: readonly Point[]): number {
  const [x, y, z] = v3(corners[0]);
  let reach = 0;
  for (const c of corners) reach = Math.max(reach, Math.sqrt((c.x - x) ** 2 + (c.y - y) ** 2 + ((c.z ?? 0) - z) ** 2));
  return reach;
}

/** A closed polygon projected whole at its corners' mean depth; nothing when the camera cannot see one of them. */
function projectPolygon(proj: Projection, corners: readonly Point[], style: ShapeStyle): Placed | undefined {
  const n = corners.length;
  // Made at its length: grown by push, a list of four points takes room for sixteen.
  const at: Point[] = new Array<Point>(n);
  let sum = 0;
  for (let i = 0; i < n; i++) {
    const q = screenPoint(proj, corners[i]);
    if (q === undefined) return undefined;
    at[i] = q;
    sum += lastDepth;
  }
  return { shape: { kind: "polyline", points: [at], closed: true, style }, depth: sum / n };
}

/**
 * A filled face's style with the shade the light gives it, unless it is
 * drawn flat: { ...style, shade }, copied key by key. In some engines
 * (Node's V8) a spread of such a style gives each copy a hidden class of its
 * own, and every read of the hundreds of faces' styles of a frame then goes
 * the slow way; copies made key by key from an empty object share one.
 */
function litStyle(proj: Projection, corners: readonly Point[], style: ShapeStyle): ShapeStyle {
  if (style.flat) return style;
  const lit: Record<string, unknown> = {};
  for (const key in style) lit[key] = style[key as keyof ShapeStyle];
  lit.shade = shadeOf(proj, corners);
  return lit as ShapeStyle;
}

/**
 * A face projected whole, lit, with its mesh edges over it at its depth;
 * nothing when the camera cannot see one of its corners.
 */
function placeFace(
  proj: Projection, corners: readonly Point[], lit: ShapeStyle, edges: readonly (readonly Point[])[] | undefined, out: Placed[],
): void {
  const face = projectPolygon(proj, corners, lit);
  if (face === undefined) return;
  out.push(face);
  const depth = face.depth;
  if (edges && edges.length > 0) {
    const pieces = edges.map((piece) => piece.map((p) => screenPoint(proj, p)));
    if (pieces.every((piece) => piece.every((q) => q !== undefined))) {
      out.push({
        shape: {
          kind: "polyline",
          points: pieces as Point[][],
          closed: false,
          style: { color: "ink", width: 0.7, opacity: 0.35 },
        },
        depth,
      });
    }
  }
}

/**
 * Projects every shape of a frame, in order, into pieces with depths. A
 * shape that cannot be drawn in space throws; the caller reports it on its
 * line and goes on with the next.
 */
export function projectShape(proj: Projection, shape: Shape): Placed[] {
  if (shape.kind === "polyline" && shape.closed && shape.edges !== undefined && shape.points.length === 1 && shape.style.fill !== undefined) {
    // A face of a surface (it carries its mesh edges, perhaps none), as face() below places it: never
    // cut, so placed at once, without the helpers made anew on every call, for its hundreds of faces.
    const corners = shape.points[0];
    if (corners.length === 0) return [];
    const lit = litStyle(proj, corners, shape.style);
    // Without mesh edges the list is made at its length of one: grown by push, it takes room for seventeen.
    if (shape.edges.length === 0) {
      const face = projectPolygon(proj, corners, lit);
      return face === undefined ? [] : [face];
    }
    const out: Placed[] = [];
    placeFace(proj, corners, lit, shape.edges, out);
    return out;
  }
  const B = 0.03 * proj.R;
  const out: Placed[] = [];
  const line = (piece: readonly Point[], style: ShapeStyle, arrow: boolean) => {
    // Points the camera cannot see break the line: each part is a range [start, end) of the projected points.
    const at: Point[] = [];
    const depths: number[] = [];
    const parts: number[] = [];
    let start = 0;
    for (const p of piece) {
      const q = projectPoint(proj, p);
      if (q) {
        at.push(q.at);
        depths.push(q.depth);
      } else if (at.length > start) {
        parts.push(start, at.length);
        start = at.length;
      }
    }
    if (at.length > start) parts.push(start, at.length);
    const whole = style.dashed || style.dotted;
    const first = out.length;
    for (let k = 0; k < parts.length; k += 2) {
      const [from, to] = [parts[k], parts[k + 1]];
      if (to - from < 2) continue;
      for (let i = from; i + 1 < to; i += RUN) {
        const end = whole ? to : Math.min(to, i + RUN + 1);
        let sum = 0;
        for (let j = i; j < end; j++) sum += depths[j];
        out.push({ shape: { kind: "polyline", points: [at.slice(i, end)], closed: false, style }, depth: sum / (end - i) + B });
        if (whole) break;
      }
    }
    if (arrow && out.length > first) {
      // The arrow's head goes on the last run.
      const { shape: last, depth } = out[out.length - 1];
      const points = (last as Extract<Shape, { kind: "polyline" }>).points;
      out[out.length - 1] = { shape: { kind: "polyline", points, closed: false, arrow: true, style }, depth };
    }
  };
  const face = (corners: readonly Point[], style: ShapeStyle, edges?: readonly (readonly Point[])[]) => {
    if (corners.length === 0) return;
    if (style.fill === undefined) {
      line([...corners, corners[0]], style, false);
      return;
    }
    const lit = litStyle(proj, corners, style);
    const cell = 0.12 * proj.R;
    const reach = edges || corners.length < 3 ? 0 : reachOf(corners);
    if (reach > cell) {
      const k = Math.min(12, Math.ceil(reach / cell));
      const { color: _stroke, ...fillOnly } = lit;
      const sum = [0, 0, 0];
      for (const c of corners) [sum[0], sum[1], sum[2]] = [sum[0] + c.x, sum[1] + c.y, sum[2] + (c.z ?? 0)];
      const centroid = { x: sum[0] / corners.length, y: sum[1] / corners.length, z: sum[2] / corners.length };
      for (let e = 0; e < corners.length; e++) {
        const a = corners[e];
        const b = corners[(e + 1) % corners.length];
        const at = (i: number, j: number): Point => ({
          x: centroid.x + ((a.x - centroid.x) * i) / k + ((b.x - centroid.x) * j) / k,
          y: centroid.y + ((a.y - centroid.y) * i) / k + ((b.y - centroid.y) * j) / k,
          z: centroid.z + (((a.z ?? 0) - centroid.z) * i) / k + (((b.z ?? 0) - centroid.z) * j) / k,
        });
        for (let i = 0; i < k; i++) {
          for (let j = 0; i + j < k; j++) {
            triangle([at(i, j), at(i + 1, j), at(i, j + 1)], fillOnly);
            if (i + j + 2 <= k) triangle([at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)], fillOnly);
          }
        }
      }
      if (style.color !== undefined) {
        const { fill: _fill, ...stroke } = style;
        line([...corners, corners[0]], stroke, false);
      }
      return;
    }
    placeFace(proj, corners, lit, edges, out);
  };
  const triangle = (corners: readonly Point[], style: ShapeStyle) => {
    const face = projectPolygon(proj, corners, style);
    if (face !== undefined) out.push(face);
  };

  switch (shape.kind) {
    case "point": {
      const q = projectPoint(proj, shape.at);
      if (!q) break;
      const { drag: _drag, ...rest } = shape;
      out.push({ shape: { ...rest, at: q.at, space: shape.at }, depth: q.depth + B });
      break;
    }
    case "text": {
      if (shape.screen) {
        // Read in the view's x and y ranges and stretched over the picture, drawn over everything.
        const { x, y } = proj.view;
        const [sx, sy] = [proj.screen.x, proj.screen.y];
        const at = {
          x: sx[0] + ((shape.at.x - x[0]) / (x[1] - x[0])) * (sx[1] - sx[0]),
          y: sy[0] + ((shape.at.y - y[0]) / (y[1] - y[0])) * (sy[1] - sy[0]),
        };
        out.push({ shape: { ...shape, at }, depth: Infinity });
        break;
      }
      const q = projectPoint(proj, shape.at);
      if (q) out.push({ shape: { ...shape, at: q.at }, depth: q.depth + B });
      break;
    }
    case "polyline":
      shape.points.forEach((piece, i) => {
        if (shape.closed) face(piece, shape.style, shape.edges);
        else line(piece, shape.style, !!shape.arrow && i === shape.points.length - 1);
      });
      break;
    case "circle": {
      // A circle lies level, in the plane of its centre.
      const ring = sampleArc({ x: shape.center.x, y: shape.center.y, z: shape.center.z ?? 0 }, shape.r, shape.r);
      face(ring.slice(0, -1), shape.style);
      break;
    }
    case "rect":
      face(
        [
          { x: shape.x, y: shape.y, z: 0 },
          { x: shape.x + shape.w, y: shape.y, z: 0 },
          { x: shape.x + shape.w, y: shape.y + shape.h, z: 0 },
          { x: shape.x, y: shape.y + shape.h, z: 0 },
        ],
        shape.style,
      );
      break;
    case "raster":
      throw new FigureError("a heat map is drawn in a plane view, not in space");
  }
  return out;
}

/**
 * Each shape's pieces as the last projection of it placed them. Shapes are
 * never changed once made, and a mark whose inputs did not change gives the
 * same shapes again, so under an unchanged camera only what moved is
 * projected again: also when the figure's text is edited and parsed again
 * into a new but equal view. Only the last projection of a shape is held:
 * under a turning camera the pieces of earlier frames are let go at once,
 * instead of living on to be collected later in long pauses.
 */
interface Projected {
  proj: Projection;
  pieces: readonly Placed[];
}

const lastPlaced = new WeakMap<Shape, Projected>();

const sameVector = (a: V3, b: V3) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];
const samePair = (a: readonly [number, number] | undefined, b: readonly [number, number] | undefined) =>
  a === b || (a !== undefined && b !== undefined && a[0] === b[0] && a[1] === b[1]);

/**
 * Whether two projections place every shape alike. Everything a projection
 * holds follows from its view's ranges, size, zoom and perspective and its
 * three directions, so these decide.
 */
function sameProjection(p: Projection, q: Projection): boolean {
  if (!(sameVector(p.toward, q.toward) && sameVector(p.right, q.right) && sameVector(p.up, q.up))) return false;
  const [a, b] = [p.view, q.view];
  return a === b || (samePair(a.x, b.x) && samePair(a.y, b.y) && samePair(a.z, b.z) && a.width === b.width && a.height === b.height &&
    a.zoom === b.zoom && a.perspective === b.perspective);
}

/** Sorts placed pieces farthest first, keeping the order of pieces at the same depth. */
export function paint(placed: Placed[]): Shape[] {
  // Places sorted, rather than a record for each piece: a turning surface sorts its faces every frame.
  const n = placed.length;
  const order = new Array<number>(n);
  for (let i = 0; i < n; i++) order[i] = i;
  // The comparison answers -1, 1 or the difference of two places, never a fraction: a difference of
  // depths is a number the engine boxes, thousands of them on every frame of a turning surface. The
  // same order as their difference gives: unequal depths by which is farther, and depths that are
  // equal or not comparable (NaN) by place.
  order.sort((a, b) => {
    const da = placed[a]!.depth;
    const db = placed[b]!.depth;
    return da < db ? -1 : da > db ? 1 : a - b;
  });
  const shapes = new Array<Shape>(n);
  for (let i = 0; i < n; i++) shapes[i] = placed[order[i]!]!.shape;
  return shapes;
}

/**
 * The view's guides and a frame's shapes projected and sorted, farthest
 * first. A shape that cannot be drawn in space is reported on its line
 * (lines[i] for shapes[i]) and left out; the others still draw. Past
 * `limit` pieces the rest of the frame is left out and `tooMany()` is
 * reported on the line of the shape that passed it.
 */
export function projectFrame(
  proj: Projection,
  shapes: readonly Shape[],
  lines: readonly number[],
  report: (line: number, error: unknown) => void,
  tooMany: () => Error,
  limit = 20_000,
): Shape[] {
  // Whether each earlier projection met in this frame places shapes as proj does: frames seldom meet more than one.
  const alike = new Map<Projection, boolean>();
  const placed: Placed[] = [];
  const add = (shape: Shape, line: number): boolean => {
    try {
      let known = lastPlaced.get(shape);
      if (known === undefined) {
        known = { proj, pieces: projectShape(proj, shape) };
        lastPlaced.set(shape, known);
      } else if (known.proj !== proj) {
        let same = alike.get(known.proj);
        if (same === undefined) alike.set(known.proj, (same = sameProjection(known.proj, proj)));
        if (!same) known.pieces = projectShape(proj, shape);
        known.proj = proj;
      }
      // One by one: a spread call copies the pieces into a list of arguments first.
      for (const piece of known.pieces) placed.push(piece);
    } catch (err) {
      report(line, err);
    }
    if (placed.length <= limit) return true;
    placed.length = limit;
    report(line, tooMany());
    return false;
  };
  let going = true;
  for (const guide of keptGuides(proj.view)) if (going) going = add(guide, 0);
  for (let i = 0; i < shapes.length && going; i++) going = add(shapes[i], lines[i] ?? 0);
  return paint(placed);
}
