/**
 * Linear algebra: a linear map of the plane, the singular value
 * decomposition, least squares, Gram–Schmidt in space and quadratic forms.
 */
import { captions, m7, numberList, recordList, roomyView, spaceView, viewLine, type Range, type ViewFrame } from "../build-kit";
import { ScenarioError, choice, list, num, preset, seconds, text, yes, yesNo, type Scenario, type ScenarioValues } from "../scenario";

type Matrix = readonly [number, number, number, number];

const MATRIX_MESSAGE = "A takes four numbers a b c d, for [[a, b], [c, d]]";

/** A 2×2 matrix from a preset table or the custom list "a b c d". */
function matrixOf(v: ScenarioValues, table: Readonly<Record<string, Matrix>>): Matrix {
  const name = text(v, "preset");
  if (name !== "custom") return table[name]!;
  let values: number[];
  try {
    values = numberList("A", text(v, "A"), { max: 4, example: "1 2 0 1" });
  } catch {
    throw new ScenarioError(MATRIX_MESSAGE);
  }
  if (values.length !== 4) throw new ScenarioError(MATRIX_MESSAGE);
  return values as unknown as Matrix;
}

const MAPS: Readonly<Record<string, Matrix>> = {
  rotation: [0.866, -0.5, 0.5, 0.866],
  shear: [1, 1, 0, 1],
  stretch: [2, 0, 0, 0.5],
  reflection: [1, 0, 0, -1],
  projection: [1, 0, 0, 0],
  rotation_and_scaling: [1.2, -0.8, 0.8, 1.2],
  symmetric: [2, 1, 1, 2],
  singular: [1, 2, 0.5, 1],
};

/** The matrix's entries as sliders a, b, c, d from −3 to 3, starting at A. */
function entrySliders(A: Matrix): string[] {
  return ["a", "b", "c", "d"].map((name, i) => `${name} = slider(${m7(Math.max(-3, Math.min(3, A[i]!)))}, -3, 3)`);
}

const HOUSE = "[point(-0.5, 0), point(0.5, 0), point(0.5, 0.6), point(0, 1), point(-0.5, 0.6), point(-0.5, 0)]";

const linearMap2d: Scenario = {
  id: "linear_map_2d",
  title: "A linear map of the plane",
  topic: "linear algebra",
  level: "undergraduate",
  description:
    "A 2×2 matrix animated from the identity: the image of the grid, of the unit square (its area |det A|, red when the orientation flips), of the unit circle and of a house, the images of the basis and the real eigenvectors; determinant, trace and eigenvalues follow the entries' sliders.",
  params: [
    preset("preset", MAPS, "shear", "the matrix A"),
    list("A", "1.5 0.5 -0.5 1", "a b c d, for A = [[a, b], [c, d]], with the custom preset"),
    yesNo("animate", "yes", "move from the identity to A and back"),
    yesNo("grid", "yes", "draw the image of the grid"),
    yesNo("circle", "yes", "draw the image of the unit circle"),
    yesNo("house", "yes", "draw the image of a house"),
    yesNo("eigenvectors", "yes", "draw the real eigenvectors of A"),
    seconds(6, "mathematics", "how long the move from I to A takes"),
  ],
  build(v) {
    const A = matrixOf(v, MAPS);
    const view = roomyView([-3.5, 3.5], [-3, 3], 3);
    const frame: ViewFrame = { x: view.x, y: view.y, width: 640, height: view.height };
    const lines = [
      viewLine(view.x, view.y, { size: [640, view.height] }),
      ...entrySliders(A),
      yes(v, "animate") ? `t = param(0, 1) animate ${m7(num(v, "seconds"))}s bounce` : "t = 1",
      "s = ease(t)",
    ];
    // The map from I to A at s, written out where it is used: functions take numbers, not points.
    const map = (p: string) => `point((1 - s + s * a) * (${p}).x + s * b * (${p}).y, s * c * (${p}).x + (1 - s + s * d) * (${p}).y)`;
    lines.push("det = a * d - b * c", "tr = a + d", "disc = tr^2 - 4 * det", "D = (1 - s + s * a) * (1 - s + s * d) - s^2 * b * c");
    if (yes(v, "grid")) {
      lines.push(
        "for i in range(-4, 5):",
        `  polyline([${map("point(i, j / 4)")} for j in range(-16, 17)]) muted opacity=0.5`,
        `  polyline([${map("point(j / 4, i)")} for j in range(-16, 17)]) muted opacity=0.5`,
      );
    }
    const square = ["point(0, 0)", "point(1, 0)", "point(1, 1)", "point(0, 1)"].map(map).join(", ");
    lines.push(`polygon(${square}) accent fill=accent when D >= 0`, `polygon(${square}) red fill=red when D < 0`);
    if (yes(v, "circle")) lines.push(`polyline([${map("point(cos(k * pi / 36), sin(k * pi / 36))")} for k in range(0, 73)]) purple`);
    if (yes(v, "house")) lines.push(`H = ${HOUSE}`, `polyline([${map("H[k]")} for k in range(0, 6)]) orange thick`);
    lines.push(
      "O = point(0, 0) hidden",
      `vector(O, ${map("point(1, 0)")}) red thick`,
      `vector(O, ${map("point(0, 1)")}) green thick`,
    );
    if (yes(v, "eigenvectors")) {
      // An eigenvector of λ: (b, λ − a), or (λ − d, c) when that one vanishes.
      const eig = (sign: string) => `(tr ${sign} sqrt(max(disc, 0))) / 2`;
      for (const [name, sign] of [["l1", "+"], ["l2", "-"]] as const) {
        lines.push(
          `${name} = ${eig(sign)}`,
          `${name}v = cond(abs(b) + abs(${name} - a) > 1e-9, point(b, ${name} - a), cond(abs(${name} - d) + abs(c) > 1e-9, point(${name} - d, c), point(${sign === "+" ? "1, 0" : "0, 1"})))`,
          `line(O, ${name}v) secondary dashed when disc >= 0`,
        );
      }
    }
    lines.push(
      ...captions(
        [
          { text: "$A = \\begin{pmatrix} #{a:2} & #{b:2} \\\\ #{c:2} & #{d:2} \\end{pmatrix}$" },
          { text: "$\\det A = #{det:3}$, $\\operatorname{tr} A = #{tr:3}$" },
          [
            { text: "$\\lambda = #{(tr + sqrt(max(disc, 0))) / 2:3}$, $#{(tr - sqrt(max(disc, 0))) / 2:3}$", when: "disc >= 0" },
            { text: "$\\lambda = #{tr / 2:3} \\pm #{sqrt(max(-disc, 0)) / 2:3}\\,i$", when: "disc < 0" },
          ],
        ],
        frame,
      ),
    );
    return lines.join("\n");
  },
};

const SVD_PRESETS: Readonly<Record<string, Matrix>> = {
  shear: [1, 1, 0, 1],
  general: [1, 2, 0, 1],
  symmetric: [2, 1, 1, 2],
  reflection_and_stretch: [0, 2, 1, 0],
  nearly_singular: [1, 1, 1, 1.1],
};

/** A = U Σ Vᵀ for a 2×2 matrix in closed form: the angles of V and U and the singular values. */
export function svd2(A: Matrix): { theta: number; phi: number; s1: number; s2: number; sign: number } {
  const [a, b, c, d] = A;
  const E = (a + d) / 2;
  const F = (a - d) / 2;
  const G = (c + b) / 2;
  const H = (c - b) / 2;
  const Q = Math.hypot(E, H);
  const R = Math.hypot(F, G);
  const s1 = Q + R;
  const s2 = Q - R;
  const a1 = Math.atan2(G, F);
  const a2 = Math.atan2(H, E);
  // A = Rot(phi) · diag(s1, sign · s2) · Rot(theta): Vᵀ = Rot(theta), U = Rot(phi), the sign that of det A.
  return { theta: (a2 - a1) / 2, phi: (a2 + a1) / 2, s1, s2: Math.abs(s2), sign: Math.sign(s2) || 1 };
}

const svd: Scenario = {
  id: "svd",
  title: "The singular value decomposition: rotate, stretch, rotate",
  topic: "linear algebra",
  level: "undergraduate",
  description:
    "A = UΣVᵀ shown as the unit circle turned by Vᵀ, stretched by Σ and turned by U into an ellipse; angles and singular values in closed form for 2×2, and the best rank-one approximation with its error σ₂.",
  params: [
    preset("preset", SVD_PRESETS, "general", "the matrix A"),
    list("A", "1 2 0 1", "a b c d, for A = [[a, b], [c, d]], with the custom preset"),
    yesNo("rank_one", "no", "draw the best rank-one approximation σ₁u₁v₁ᵀ"),
    yesNo("grid", "yes", "carry a grid along"),
    seconds(9, "mathematics", "how long the three steps take"),
  ],
  build(v) {
    const A = matrixOf(v, SVD_PRESETS);
    const { theta, phi, s1, s2, sign } = svd2(A);
    const R = Math.max(1.3, s1 * 1.15);
    const view = roomyView([-R, R], [-R, R], 2);
    const frame: ViewFrame = { x: view.x, y: view.y, width: 640, height: view.height };
    // Step 1 turns by θ (Vᵀ), step 2 stretches (Σ, a reflection folded into σ₂), step 3 turns by φ (U).
    const lines = [
      viewLine(view.x, view.y, { size: [640, view.height], grid: true }),
      `t = param(0, 1) animate ${m7(num(v, "seconds"))}s bounce`,
      "u1 = ease(phase(t, 0, 0.33))",
      "u2 = ease(phase(t, 0.33, 0.66))",
      "u3 = ease(phase(t, 0.66, 1))",
    ];
    // Points are turned and stretched by written-out formulas (functions take numbers only).
    const rot = (p: string, ang: string) => `point(cos(${ang}) * (${p}).x - sin(${ang}) * (${p}).y, sin(${ang}) * (${p}).x + cos(${ang}) * (${p}).y)`;
    const scl = (p: string, sx: string, sy: string) => `point(${sx} * (${p}).x, ${sy} * (${p}).y)`;
    const through = (p: string) =>
      rot(scl(rot(p, `${m7(theta)} * u1`), `(1 + ${m7(s1 - 1)} * u2)`, `(1 + ${m7(sign * s2 - 1)} * u2)`), `${m7(phi)} * u3`);
    if (yes(v, "grid")) {
      lines.push(
        "for i in range(-2, 3):",
        `  polyline([${through("point(i / 2, j / 8)")} for j in range(-8, 9)]) muted opacity=0.5`,
        `  polyline([${through("point(j / 8, i / 2)")} for j in range(-8, 9)]) muted opacity=0.5`,
      );
    }
    lines.push(
      `polyline([${through("point(cos(k * pi / 36), sin(k * pi / 36))")} for k in range(0, 73)]) accent thick`,
      "O = point(0, 0) hidden",
      // The right singular vectors, the columns of V, go to σ₁u₁ and σ₂u₂.
      `vector(O, ${through(`point(${m7(Math.cos(theta))}, ${m7(-Math.sin(theta))})`)}) red thick`,
      `vector(O, ${through(`point(${m7(Math.sin(theta))}, ${m7(Math.cos(theta))})`)}) green thick`,
    );
    if (yes(v, "rank_one")) {
      // σ₁u₁v₁ᵀ maps the circle onto a segment along u₁ of half-length σ₁.
      const u = [Math.cos(phi), Math.sin(phi)];
      lines.push(`segment(point(${m7(-s1 * u[0]!)}, ${m7(-s1 * u[1]!)}), point(${m7(s1 * u[0]!)}, ${m7(s1 * u[1]!)})) purple thick when u3 >= 1`);
    }
    lines.push(
      ...captions(
        [
          { text: `$\\sigma_1 = ${m7(s1).slice(0, 6)}$, $\\sigma_2 = ${m7(s2).slice(0, 6)}$` },
          { text: yes(v, "rank_one") ? `rank-one error $\\sigma_2 = ${m7(s2).slice(0, 6)}$` : "$V^T$, then $\\Sigma$, then $U$" },
        ],
        frame,
      ),
    );
    return lines.join("\n");
  },
};

const DATA_SETS: Readonly<Record<string, string>> = {
  linear: "0 1; 1 3; 2 2; 3 5; 4 4",
  quadratic: "-2 4.2; -1 1.3; 0 0.2; 1 0.9; 2 3.8; 3 9.1",
  outlier: "0 1; 1 2; 2 3.1; 3 3.9; 4 5.2; 5 0.5",
};

const POINTS_MESSAGE = 'points takes 3 to 10 pairs "x y", separated by semicolons';

const leastSquares: Scenario = {
  id: "least_squares",
  title: "Least squares: the best line or parabola",
  topic: "linear algebra",
  level: "undergraduate",
  description:
    "Draggable data points and the least-squares line or parabola from the normal equations solved each frame, each residual with its square, and R²; optionally a trial line with its own sliders and sum of squares to beat.",
  params: [
    preset("data", DATA_SETS, "linear", "the data set"),
    list("points", "0 1; 1 3; 2 2; 3 5; 4 4", "x y pairs separated by semicolons, for the custom data (at most 10)"),
    choice("model", ["line", "parabola"], "line", "fit y = c0 + c1 x, or y = c0 + c1 x + c2 x²"),
    yesNo("squares", "yes", "draw the squares of the residuals"),
    yesNo("trial", "no", "a trial line with its own sliders and SSE, to compare"),
  ],
  build(v) {
    const name = text(v, "data");
    const pairs = recordList(name === "custom" ? text(v, "points") : DATA_SETS[name]!);
    if (pairs === undefined || pairs.length < 3 || pairs.length > 10 || pairs.some((p) => p.length !== 2)) {
      throw new ScenarioError(POINTS_MESSAGE);
    }
    const xs = pairs.map((p) => p[0]!);
    const ys = pairs.map((p) => p[1]!);
    const x0 = Math.min(...xs);
    const x1 = Math.max(...xs);
    const y0 = Math.min(...ys);
    const y1 = Math.max(...ys);
    const w = Math.max(x1 - x0, 1);
    const h = Math.max(y1 - y0, 1);
    const x: Range = [x0 - 0.3 * w, x1 + 0.3 * w];
    const y: Range = [y0 - 0.35 * h, y1 + 0.6 * h];
    const frame: ViewFrame = { x, y, width: 640, height: 460 };
    const n = pairs.length;
    const parabola = text(v, "model") === "parabola";
    const lines = [
      viewLine(x, y, { size: [640, 460], grid: true }),
      ...pairs.flatMap(([px, py], i) => [
        `x${i} = slider(${m7(px!)}, ${m7(x[0])}, ${m7(x[1])})`,
        `y${i} = slider(${m7(py!)}, ${m7(y[0])}, ${m7(y[1])})`,
      ]),
      `X = [${pairs.map((_, i) => `x${i}`).join(", ")}]`,
      `Y = [${pairs.map((_, i) => `y${i}`).join(", ")}]`,
      ...[0, 1, 2, 3, 4].map((k) => `S${k} = sum([X[i]^${k} for i in range(0, ${n})])`),
      ...[0, 1, 2].map((k) => `T${k} = sum([X[i]^${k} * Y[i] for i in range(0, ${n})])`),
    ];
    if (parabola) {
      // The 3×3 normal equations by Cramer's rule.
      const det3 = (m: string[][]) =>
        `(${m[0]![0]} * (${m[1]![1]} * ${m[2]![2]} - ${m[1]![2]} * ${m[2]![1]}) - ${m[0]![1]} * (${m[1]![0]} * ${m[2]![2]} - ${m[1]![2]} * ${m[2]![0]}) + ${m[0]![2]} * (${m[1]![0]} * ${m[2]![1]} - ${m[1]![1]} * ${m[2]![0]}))`;
      const N = [
        ["S0", "S1", "S2"],
        ["S1", "S2", "S3"],
        ["S2", "S3", "S4"],
      ];
      const T = ["T0", "T1", "T2"];
      const swap = (col: number) => N.map((row, r) => row.map((e, c) => (c === col ? T[r]! : e)));
      lines.push(
        `DN = ${det3(N)}`,
        `c0 = ${det3(swap(0))} / DN`,
        `c1 = ${det3(swap(1))} / DN`,
        `c2 = ${det3(swap(2))} / DN`,
        "p(x) = c0 + c1 * x + c2 * x^2",
      );
    } else {
      lines.push("DN = S0 * S2 - S1^2", "c1 = (S0 * T1 - S1 * T0) / DN", "c0 = (T0 - c1 * S1) / S0", "c2 = 0", "p(x) = c0 + c1 * x");
    }
    lines.push(
      "graph p accent thick",
      `SSE = sum([(Y[i] - p(X[i]))^2 for i in range(0, ${n})])`,
      `SST = sum([(Y[i] - T0 / S0)^2 for i in range(0, ${n})])`,
    );
    for (let i = 0; i < n; i++) {
      lines.push(`segment(point(x${i}, y${i}), point(x${i}, p(x${i}))) red`);
      if (yes(v, "squares")) lines.push(`rect(x${i}, p(x${i}), abs(y${i} - p(x${i})), y${i} - p(x${i})) red fill=red opacity=0.12`);
      lines.push(`point(x${i}, y${i}) drag ink`);
    }
    if (yes(v, "trial")) {
      lines.push(
        `m = slider(0.5, -5, 5)`,
        `k = slider(${m7((y0 + y1) / 2)}, ${m7(y[0])}, ${m7(y[1])})`,
        "q(x) = k + m * x",
        "graph q secondary dashed",
        `SSEq = sum([(Y[i] - q(X[i]))^2 for i in range(0, ${n})])`,
      );
    }
    lines.push(
      ...captions(
        [
          { text: parabola ? "$y = #{c0:3} + #{c1:3}x + #{c2:3}x^2$" : "$y = #{c0:3} + #{c1:3}x$" },
          { text: "SSE $#{SSE:3}$, $R^2 = #{1 - SSE / SST:3}$" },
          ...(yes(v, "trial") ? [{ text: "trial line: SSE $#{SSEq:3}$", colour: "secondary" }] : []),
        ],
        frame,
      ),
    );
    return lines.join("\n");
  },
};

const VECTORS_MESSAGE = 'vectors takes three vectors "x y z; x y z; x y z"';

const gramSchmidt: Scenario = {
  id: "gram_schmidt",
  title: "The Gram–Schmidt process in space",
  topic: "linear algebra",
  level: "undergraduate",
  description:
    "Three vectors in space made orthonormal step by step: each loses its parts along the vectors before it and is scaled to length 1; the dot products and the entries of R of the QR factorisation are computed.",
  params: [
    list("vectors", "1.2 0.2 0.1; 0.9 1.1 0.2; 0.4 0.7 1.1", "v1; v2; v3, each as x y z, separated by semicolons"),
    seconds(14, "mathematics", "how long the six steps take"),
    yesNo("loop", "yes", "run the steps again and again (no: once, then stay)"),
  ],
  build(v) {
    const vs = recordList(text(v, "vectors"));
    if (vs === undefined || vs.length !== 3 || vs.some((p) => p.length !== 3)) throw new ScenarioError(VECTORS_MESSAGE);
    const [a, b, c] = vs as [number[], number[], number[]];
    const det =
      a[0]! * (b[1]! * c[2]! - b[2]! * c[1]!) - a[1]! * (b[0]! * c[2]! - b[2]! * c[0]!) + a[2]! * (b[0]! * c[1]! - b[1]! * c[0]!);
    const scale = Math.max(...vs.flat().map(Math.abs), 1);
    if (Math.abs(det) < 1e-9 * scale ** 3) throw new ScenarioError("the three vectors must be independent (they lie in a plane)");
    const R = Math.max(1.2, scale * 1.1);
    const box: Range = [-R * 0.4, R];
    const pt = (p: number[]) => `point(${m7(p[0]!)}, ${m7(p[1]!)}, ${m7(p[2]!)})`;
    const loop = yes(v, "loop");
    const lines = [
      spaceView(box, box, box),
      `t = param(0, 6) animate ${m7(num(v, "seconds"))}s ${loop ? "loop" : "once"}`,
      `v1 = ${pt(a)}`,
      `v2 = ${pt(b)}`,
      `v3 = ${pt(c)}`,
      "e1 = unit(v1)",
      "w2 = v2 - dot(v2, e1) * e1",
      "e2 = unit(w2)",
      "w3 = v3 - dot(v3, e1) * e1 - dot(v3, e2) * e2",
      "e3 = unit(w3)",
      "O = point(0, 0, 0) hidden",
      // Step 1 scales v1 to e1; 2 takes v2's part along e1 away; 3 scales it; 4 and 5 do the same for v3; 6 rests.
      "q1 = lerp(v1, e1, phase(t, 0, 1))",
      "q2 = lerp(lerp(v2, w2, phase(t, 1, 2)), e2, phase(t, 2, 3))",
      "q3 = lerp(lerp(v3, w3, phase(t, 3, 4)), e3, phase(t, 4, 5))",
      "vector(O, v1) muted",
      "vector(O, v2) muted",
      "vector(O, v3) muted",
      'vector(O, q1) red thick label="$q_1$"',
      'vector(O, q2) green thick label="$q_2$"',
      'vector(O, q3) accent thick label="$q_3$"',
      "segment(v2, w2) green dashed when t > 1 && t < 3",
      "segment(v3, w3) accent dashed when t > 3 && t < 5",
      'text(-4.6, 4.6, "$R = \\begin{pmatrix} #{dot(v1, e1):2} & #{dot(v2, e1):2} & #{dot(v3, e1):2} \\\\ 0 & #{dot(v2, e2):2} & #{dot(v3, e2):2} \\\\ 0 & 0 & #{dot(v3, e3):2} \\end{pmatrix}$") at=below_right',
      'text(-4.6, -4.2, "$q_1 \\cdot q_2 = #{dot(q1, q2):3}$, $q_1 \\cdot q_3 = #{dot(q1, q3):3}$, $q_2 \\cdot q_3 = #{dot(q2, q3):3}$") at=above_right',
    ];
    return lines.join("\n");
  },
};

const FORMS: Readonly<Record<string, readonly [number, number, number]>> = {
  ellipse: [2, 0.6, 1],
  circle: [1, 0, 1],
  hyperbola: [1, 1.5, -0.5],
  parallel_lines: [1, 1, 1],
  negative_definite: [-1.5, 0.4, -0.8],
};

const quadraticForm: Scenario = {
  id: "quadratic_form",
  title: "Quadratic forms, conics and principal axes",
  topic: "linear algebra",
  level: "undergraduate",
  description:
    "Q(x) = xᵀAx for a symmetric A: the level sets Q = ±1 (ellipse, hyperbola or lines), the principal axes with semi-axes 1/√λ, and the Rayleigh quotient on the unit circle; or the surface z = Q with its level curve at height 1.",
  params: [
    preset("preset", FORMS, "ellipse", "the form"),
    list("abc", "1 -0.6 2", "a b c, for A = [[a, b], [b, c]], with the custom preset"),
    choice("view", ["plane", "surface"], "plane", "level sets in the plane, or the surface z = Q(x, y)"),
    yesNo("rayleigh", "yes", "a point running round the unit circle with its Rayleigh quotient xᵀAx"),
  ],
  build(v) {
    const name = text(v, "preset");
    let abc: readonly number[];
    if (name === "custom") {
      let values: number[];
      try {
        values = numberList("abc", text(v, "abc"), { max: 3, example: "1 -0.6 2" });
      } catch {
        throw new ScenarioError("abc takes three numbers a b c");
      }
      if (values.length !== 3) throw new ScenarioError("abc takes three numbers a b c");
      abc = values;
    } else abc = FORMS[name]!;
    const [a, b, c] = abc as [number, number, number];
    const mean = (a + c) / 2;
    const r = Math.hypot((a - c) / 2, b);
    const l1 = mean + r;
    const l2 = mean - r;
    const angle = 0.5 * Math.atan2(2 * b, a - c);
    const Q = `${m7(a)} * x^2 + ${m7(2 * b)} * x * y + ${m7(c)} * y^2`;
    const reach = Math.min(4, Math.max(1.6, ...[l1, l2].filter((l) => Math.abs(l) > 1e-9).map((l) => 1.3 / Math.sqrt(Math.abs(l)))));
    if (text(v, "view") === "surface") {
      const zs = [l1, l2].map((l) => l * reach * reach);
      const z: Range = [Math.min(0, ...zs) - 0.5, Math.max(0, ...zs) + 0.5];
      return [
        spaceView([-reach, reach], [-reach, reach], z),
        `Q(x, y) = ${Q}`,
        "r(u, w) = point(u, w, Q(u, w))",
        `surface(r, ${m7(-reach)}, ${m7(reach)}, ${m7(-reach)}, ${m7(reach)}) n=24 heat=(z) colors=secondary,accent opacity=0.85`,
        // The level curve Q = 1 at height 1: along each direction u it lies at 1/√Q(u).
        "qu(s) = Q(cos(s), sin(s))",
        "ru(s) = 1 / sqrt(qu(s))",
        "for k in range(0, 120):",
        `  segment(point(cos(k * pi / 60) * ru(k * pi / 60), sin(k * pi / 60) * ru(k * pi / 60), 1), point(cos((k + 1) * pi / 60) * ru((k + 1) * pi / 60), sin((k + 1) * pi / 60) * ru((k + 1) * pi / 60), 1)) red thick when qu(k * pi / 60) > ${m7(1 / (reach * reach))} && qu((k + 1) * pi / 60) > ${m7(1 / (reach * reach))}`,
      ].join("\n");
    }
    const view = roomyView([-reach, reach], [-reach, reach], 2);
    const frame: ViewFrame = { x: view.x, y: view.y, width: 640, height: view.height };
    const axis = (l: number, turn: number) => {
      if (Math.abs(l) < 1e-9) return [];
      const len = 1 / Math.sqrt(Math.abs(l));
      const [ux, uy] = [Math.cos(angle + turn), Math.sin(angle + turn)];
      return [`segment(point(0, 0), point(${m7(len * ux)}, ${m7(len * uy)})) ${l > 0 ? "green" : "purple"} thick`];
    };
    const lines = [
      viewLine(view.x, view.y, { size: [640, view.height], grid: true }),
      `Q(x, y) = ${Q}`,
      "implicit(Q, 1) accent thick",
      "implicit(Q, -1) secondary thick",
      `line(point(0, 0), point(${m7(Math.cos(angle))}, ${m7(Math.sin(angle))})) muted dashed`,
      `line(point(0, 0), point(${m7(-Math.sin(angle))}, ${m7(Math.cos(angle))})) muted dashed`,
      ...axis(l1, 0),
      ...axis(l2, Math.PI / 2),
      "circle(point(0, 0), 1) muted",
    ];
    if (yes(v, "rayleigh")) {
      lines.push("t = param(0, 1) animate 10s loop", 'P = point(cos(2 * pi * t), sin(2 * pi * t)) red label="$x$"');
    }
    lines.push(
      ...captions(
        [
          { text: `$\\lambda_1 = ${m7(l1).slice(0, 7)}$, $\\lambda_2 = ${m7(l2).slice(0, 7)}$` },
          ...(yes(v, "rayleigh") ? [{ text: "$x^T A x = #{Q(P.x, P.y):3}$", colour: "red" }] : []),
        ],
        frame,
      ),
    );
    return lines.join("\n");
  },
};

export const LINEAR_ALGEBRA_SCENARIOS: readonly Scenario[] = [linearMap2d, svd, leastSquares, gramSchmidt, quadraticForm];
