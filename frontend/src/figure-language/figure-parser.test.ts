import { describe, expect, it } from "vitest";
import { useTestProducers } from "./dataset-test-producers";
import type { ComponentItem } from "./figure-ir";
import { parseFigure } from "./figure-parser";

useTestProducers();

type Expected = readonly (readonly [number, string])[];

/** A table of figures and the errors each must give, line by line. */
function errorTable(cases: readonly (readonly [string, string, Expected])[]) {
  it.each(cases)("%s", (_, text, expected) => {
    expect(parseFigure(text).errors.map((e) => [e.line, e.message])).toEqual(expected);
  });
}

const INDENTED =
  'This line is indented, but no block above takes it (a block header such as "for k in range(3):" ends with ":")';

describe("lines, comments and blocks", () => {
  it("gives the default view, no items and no errors for an empty text", () => {
    expect(parseFigure("")).toEqual({
      ir: {
        version: 1,
        view: { x: [-5, 5], y: [-5, 5], width: 640, height: 400, grid: false, axes: true, perspective: false, box: false },
        items: [],
      },
      errors: [],
    });
  });

  it("keeps captions, quoted hashes and colours; drops comments", () => {
    const { ir, errors } = parseFigure(
      '# a figure\r\nP = point(1, 2) color=#a0b label="#1 #{P.x}"  # the point\r\n\tQ = point(1, 1)',
    );
    expect(errors).toEqual([{ line: 3, message: INDENTED }]);
    expect(ir.items).toEqual([
      { type: "object", line: 2, name: "P", kind: "point", args: ["1", "2"], style: { color: "#a0b", label: "#1 #{P.x}" }, dyn: {} },
    ]);
  });

  it("nests blocks by indent and numbers lines as written", () => {
    const { ir, errors } = parseFigure("for i in range(2):\n\n  if i > 0:\n    segment(point(i, 0), point(i, 1))\n  circle(point(i, 0), 1)\npolygon(point(0, 0), point(1, 1), point(1, 0))");
    expect(errors).toEqual([]);
    expect(ir.items.map((i) => [i.type, i.line])).toEqual([["for", 1], ["object", 6]]);
    const loop = ir.items[0];
    expect(loop.type === "for" && loop.body.map((i) => [i.type, i.line])).toEqual([["if", 3], ["object", 5]]);
  });

  errorTable([
    ["a first line indented by one space", " P = point(0, 0)", [[1, INDENTED]]],
    ["a header as the last line", "a = 1\nfor k in range(3):", [[2, 'Nothing is indented under "for k in range(3):"']]],
    ["a header followed by a shallower line", "if 1:\nP = point(0, 0)", [[1, 'Nothing is indented under "if 1:"']]],
    ["a line deeper than its block", "for k in range(3):\n  circle(point(k, 0), 1)\n    circle(point(k, 1), 1)", [[3, INDENTED]]],
    ["a header that fails keeps its body's errors", "for 3 in range(3):\n  circle(point(k, 0), 1) shiny", [
      [1, 'A loop variable must be a name, not "3"'],
      [2, 'Unknown style "shiny"'],
    ]],
    [
      "blocks 101 deep",
      Array.from({ length: 101 }, (_, i) => `${" ".repeat(i)}if 1:`).join("\n") + `\n${" ".repeat(101)}point(0, 0)`,
      [[101, "Blocks are nested more than 100 deep here"]],
    ],
    ["a header of no known form", "for k:\n  circle(point(k, 0), 1)", [[1, "Not a block header: for k:"]]],
    ["a line of another language", "while x < 3:", [[1, "Not a statement: while x < 3:"]]],
  ]);
});

describe("the view", () => {
  it("reads every option", () => {
    const { ir, errors } = parseFigure(
      'view x -2..2, y -1.5..3 z 0..1 camera(0.5, pi/6) zoom 1.5 perspective box size 320x200 xlabel="time t" ylabel="h" grid noaxes',
    );
    expect(errors).toEqual([]);
    expect(ir.view).toEqual({
      x: [-2, 2], y: [-1.5, 3], z: [0, 1], camera: ["0.5", "pi/6"], zoom: 1.5, perspective: true, box: true,
      width: 320, height: 200, xlabel: "time t", ylabel: "h", grid: true, axes: false,
    });
  });

  it("lets the last view line decide the grid, and never brings the axes back", () => {
    expect(parseFigure("view grid noaxes\nview x 0..1").ir.view).toMatchObject({ grid: false, axes: false, x: [0, 1] });
  });

  errorTable([
    ["camera without its two angles", "view z -1..1 camera(1)", [[1, "camera(azimuth, elevation) takes two angles in radians"]]],
    ["space options in a plane view", "view x 0..1 perspective", [
      [1, "camera, perspective, zoom and box are for a view in space: give it a z range, as in view x -2..2, y -2..2, z -2..2"],
    ]],
    ["a range going down", "view x 2..-2", [[1, "view ranges must go from low to high"]]],
    ["an empty range", "view y 1..1", [[1, "view ranges must go from low to high"]]],
    ["zoom of zero", "view z 0..1 zoom 0", [[1, "zoom takes a number above 0"]]],
    ["zoom without a number", "view z 0..1 zoom", [[1, "zoom takes a number above 0"]]],
    ["a view inside a block", "if 1:\n  view x 0..1", [[2, "view is only at the top level, not inside a block"]]],
  ]);

  it("drops a view line with an error whole", () => {
    expect(parseFigure("view x 0..1 grid zoom 2").ir.view).toMatchObject({ x: [-5, 5], grid: false });
  });
});

describe("functions, constants and values", () => {
  it("reads a function and a value with its styles", () => {
    expect(parseFigure("f(x, k) = k*sin(x)\nm = f(1, 2) hidden label=\"m\" when 1 > 0").ir.items).toEqual([
      { type: "function", line: 1, name: "f", params: ["x", "k"], body: "k*sin(x)" },
      { type: "value", line: 2, name: "m", expr: "f(1, 2)", style: { hidden: true, label: "m" }, dyn: {}, when: "1 > 0" },
    ]);
  });

  errorTable([
    ["a function inside a block", "if 1:\n  g(x) = x", [[2, "A function such as g(…) = … is defined only at the top level, not inside a block"]]],
    ["a built-in's name", "sin(x) = x^2", [[1, "sin(…) already means something in expressions; give the function another name"]]],
    ["a body that does not parse", "f(x) = x +", [[1, expect.stringContaining("x +") as unknown as string]]],
    ["pi as a value", "pi = 3", [[1, "pi is a constant (3.1416…) in expressions; give the value another name"]]],
    ["e as a value", "e = point(1, 2)", [[1, "e is a constant (2.7183…) in expressions; give the value another name"]]],
    ["a value that does not parse", "a = (1 + 2", [[1, expect.any(String) as unknown as string]]],
  ]);
});

describe("datasets and step sliders", () => {
  it("reads a dataset's arguments and makes a step slider over its frames", () => {
    const { ir, errors } = parseFigure('T = walk(5, 2, 4, note="x", k=-1.5)\ns = step(T) hidden animate 3s');
    expect(errors).toEqual([]);
    expect(ir.items).toEqual([
      { type: "data", line: 1, name: "T", from: "walk", args: [5, 2, 4], named: { note: "x", k: -1.5 } },
      {
        type: "slider", line: 2, name: "s", value: 0, min: 0, max: 2, step: 1, hidden: true,
        animate: { seconds: 3, mode: "once", steps: true }, of: "T",
      },
    ]);
  });

  it("makes a slider from 0 to 1 for a dataset of one step", () => {
    expect(parseFigure("T = walk(5)\ns = step(T) animate 2s loop").ir.items[1]).toMatchObject({
      min: 0, max: 1, animate: { seconds: 2, mode: "loop", steps: true },
    });
  });

  errorTable([
    ["a dataset inside a block", "if 1:\n  T = walk(1)", [[2, "A dataset such as walk(…) is made only at the top level, not inside a block"]]],
    ["text after the bracket", "T = walk(1) red", [[1, 'Unexpected "red" after walk(…)']]],
    ["a positional argument after a named one", "T = walk(k=1, 2)", [[1, "positional arguments come before key=value ones"]]],
    ["an argument that is an expression", "T = walk(1 + 2)", [[1, '"1 + 2" should be a number or a "string"']]],
    ["the producer's own error", 'T = walk(1, "x")', [[1, "value 2 should be a number"]]],
    ["the producer's error, and no step slider after it", "T = broken()\ns = step(T)", [[1, "broken takes nothing that works"]]],
    ["a step of something that is not a dataset", "a = 1\ns = step(a)", [[2, "step(T) takes the name of a dataset defined above"]]],
    ["a step of a dataset defined below", "s = step(T)\nT = walk(1)", [[1, "step(T) takes the name of a dataset defined above"]]],
    ["a step of two datasets", "T = walk(1)\ns = step(T, T)", [[2, "step(T) takes the name of a dataset defined above"]]],
    ["a step inside a block", "T = walk(1)\nif 1:\n  s = step(T)", [[3, "step(T) is only at the top level, not inside a block"]]],
  ]);
});

describe("sliders and parameters", () => {
  it("reads sliders and parameters with their animation", () => {
    expect(parseFigure("a = slider(2, -1, 5.5, 0.5) hidden\nt = param(0, 1) animate 1.5s\nu = param(0, 6.2832, 0.1) animate 2s once whatever").ir.items).toEqual([
      { type: "slider", line: 1, name: "a", value: 2, min: -1, max: 5.5, step: 0.5, hidden: true },
      { type: "slider", line: 2, name: "t", value: 0, min: 0, max: 1, animate: { seconds: 1.5, mode: "loop" } },
      { type: "slider", line: 3, name: "u", value: 0, min: 0, max: 6.2832, step: 0.1, animate: { seconds: 2, mode: "once" } },
    ]);
  });

  it("keeps a value outside the range for the evaluator to clamp", () => {
    expect(parseFigure("a = slider(9, 0, 1)").errors).toEqual([]);
  });

  errorTable([
    ["min not below max", "a = slider(2, 5, 5)", [[1, "slider needs min < max"]]],
    ["a parameter going down", "t = param(1, 0)", [[1, "param needs min < max"]]],
    ["a constant for a number", "t = param(0, tau)", [[1, "param takes numbers"]]],
    ["too few numbers", "a = slider(1, 0)", [[1, "slider takes numbers"]]],
    ["a slider inside a block", "if 1:\n  a = slider(1, 0, 2)", [[2, "slider(…) is only at the top level, not inside a block"]]],
  ]);
});

describe("marks and their styles", () => {
  it("reads a mark's arguments, fixed and changing styles, and its condition", () => {
    const { ir, errors } = parseFigure(
      'a = slider(1, 0, 2)\nsegment(point(0, 0), point(a, [1, 2][0])) color=palette(a) width=(1 + a) opacity=0.5 dotted thick above left n=48x12 colors=accent,#fff when a > 1',
    );
    expect(errors).toEqual([]);
    expect(ir.items[1]).toEqual({
      type: "object", line: 2, kind: "segment", args: ["point(0, 0)", "point(a, [1, 2][0])"],
      style: { opacity: 0.5, dotted: true, width: 3, at: "above left", mesh: [48, 12], colors: ["accent", "#fff"] },
      dyn: { color: "a", width: "1 + a" },
      when: "a > 1",
    });
  });

  it("reads graph f as graph(f), and faces of surfaces", () => {
    const { ir, errors } = parseFigure(
      "f(x) = x\nr(u, v) = point(u, v, u*v)\ngraph f red\nsurface(r, 0, 1, 0, 1) where=(z <= 0.5) heat=(u) lines=4 at=above_right",
    );
    expect(errors).toEqual([]);
    expect(ir.items.slice(2)).toEqual([
      { type: "object", line: 3, kind: "graph", args: ["f"], style: { color: "red" }, dyn: {} },
      {
        type: "object", line: 4, kind: "surface", args: ["r", "0", "1", "0", "1"], style: { lines: [4, 4], at: "above right" },
        dyn: {}, face: { where: "z <= 0.5", heat: "u" },
      },
    ]);
  });

  errorTable([
    ["a colour with capitals", "circle(point(0, 0), 1) color=Red", [[1, 'color= takes a colour name, #rrggbb or palette(i), not "Red"']]],
    ["a colour with CSS in it", 'circle(point(0, 0), 1) fill="red;stroke:blue"', [[1, 'fill= takes a colour name, #rrggbb or palette(i), not "red;stroke:blue"']]],
    ["a hex colour of four digits", "circle(point(0, 0), 1) color=#abcd", [[1, 'color= takes a colour name, #rrggbb or palette(i), not "#abcd"']]],
    ["a width that is a word", "circle(point(0, 0), 1) width=big", [[1, "width= takes a number or an expression in brackets, as in width=(1 - t)"]]],
    ["a mesh of three numbers", "circle(point(0, 0), 1) n=1x2x3", [[1, "n= takes a whole number or two, as in n=24 or n=48x12"]]],
    ["one colour for colors=", "circle(point(0, 0), 1) colors=accent", [[1, "colors= takes two or three colours, as in colors=accent,neutral,secondary"]]],
    ["faces on a circle", "circle(point(0, 0), 1) where=(x > 0)", [[1, "where= and heat= colour the faces of a surface or a tube"]]],
    ["heat without brackets", "r(u, v) = point(u, v, 0)\nsurface(r, 0, 1, 0, 1) heat=u", [[2, "heat= takes an expression in brackets, as in heat=(z <= 0)"]]],
    ["an unknown key", "circle(point(0, 0), 1) colour=red", [[1, "Unknown style colour="]]],
    ["an unknown word", "circle(point(0, 0), 1) bold", [[1, 'Unknown style "bold"']]],
    ["unbalanced styles", 'circle(point(0, 0), 1) label="open', [[1, 'Unbalanced brackets or quotes in "label="open"']]],
    ["a missing bracket", "circle(point(0, 0), 1", [[1, 'Missing ")" in circle(point(0, 0), 1']]],
    ["an argument that does not parse", "segment(point(0, 0), 1 +)", [[1, expect.any(String) as unknown as string]]],
    ["a name on a mark that binds nothing", "c = circle(point(0, 0), 1)", [[1, "circle(…) draws, and has no value to name; only a point(…) can be named"]]],
    ["a name on a graph", "f(x) = x\ng = graph f", [[2, "graph(…) draws, and has no value to name; only a point(…) can be named"]]],
  ]);
});

describe("points and dragging", () => {
  it("drags along the coordinates that are sliders", () => {
    const { ir, errors } = parseFigure("a = slider(1, 0, 2)\nb = slider(0, 0, 1)\nP = point(a, 2) drag\nQ = point(a, b, 1) drag");
    expect(errors).toEqual([]);
    expect(ir.items[2]).toMatchObject({ name: "P", drag: { x: "a" } });
    expect(ir.items[3]).toMatchObject({ name: "Q", drag: { x: "a", y: "b" } });
  });

  it("reads a named point followed by an operator as a value", () => {
    expect(parseFigure("P = point(1, 2) + point(0, 1) red").ir.items).toEqual([
      { type: "value", line: 1, name: "P", expr: "point(1, 2) + point(0, 1)", style: { color: "red" }, dyn: {} },
    ]);
  });

  errorTable([
    ["drag without a slider", "point(1, 2) drag", [[1, "drag needs a coordinate that is a slider, as in point(a, f(a)) with a = slider(…)"]]],
    ["drag on a value that is not a slider", "a = 1\npoint(a, 2) drag", [[2, "drag needs a coordinate that is a slider, as in point(a, f(a)) with a = slider(…)"]]],
    ["one coordinate", "point(1)", [[1, "point(x, y) takes two coordinates, or three in space"]]],
  ]);
});

describe("components, loops, conditions and groups", () => {
  it("reads a component, its calls and a group's transforms", () => {
    const { ir, errors } = parseFigure(
      "def blob(P, r):\n  circle(P, r)\n  blob(P, r / 2) when r > 0.1\nblob(point(0, 0), 1)\ngroup translate(point(1, 1)) rotate(0.5, point(0, 0)) scale(2, 1):\n  circle(point(0, 0), 1)",
    );
    expect(errors).toEqual([]);
    expect(ir.items[0]).toMatchObject({ type: "component", name: "blob", params: ["P", "r"] });
    expect((ir.items[0] as ComponentItem).body[1]).toEqual({ type: "call", line: 3, name: "blob", args: ["P", "r / 2"], when: "r > 0.1" });
    expect(ir.items[2]).toMatchObject({
      type: "group",
      transforms: [
        { op: "translate", args: ["point(1, 1)"] },
        { op: "rotate", args: ["0.5", "point(0, 0)"] },
        { op: "scale", args: ["2", "1"] },
      ],
    });
  });

  errorTable([
    ["def inside a block", "if 1:\n  def f(a):\n    circle(a, 1)", [[2, "def is only at the top level, not inside a block"]]],
    ["a component named like a mark", "def circle(a):\n  point(a, a)", [[1, "circle already means something; give the component another name"]]],
    ["a component named like a producer", "def walk(a):\n  point(a, a)", [[1, "walk already means something; give the component another name"]]],
    ["a component named like a built-in", "def sqrt(a):\n  point(a, a)", [[1, "sqrt already means something; give the component another name"]]],
    ["a parameter that is not a name", "def f(a, 2):\n  point(a, a)", [[1, 'A parameter must be a name, not "2"']]],
    ["a parameter named e", "def f(e):\n  point(e, e)", [[1, "e is a constant in expressions; a parameter needs another name"]]],
    ["a parameter twice", "def f(a, a):\n  point(a, a)", [[1, "a names a parameter twice"]]],
    ["a loop variable named pi", "for pi in range(3):\n  point(pi, 0)", [[1, "pi is a constant in expressions; a loop variable needs another name"]]],
    ["a group without transforms", "group:\n  point(0, 0)", [[1, "A group needs a transform: translate(x, y), rotate(a) or scale(s)"]]],
    ["a group with another transform", "group skew(1):\n  point(0, 0)", [[1, 'A group takes translate(x, y), rotate(a) and scale(s), not "skew(1)"']]],
    ["a transform with three arguments", "group scale(1, 2, 3):\n  point(0, 0)", [[1, "scale takes 1 or 2 arguments"]]],
    ["a named call", "def f(a):\n  point(a, a)\nP = f(1)", [[3, "f(…) is a component: it draws, and has no value to name"]]],
    ["a call with styles", "def f(a):\n  point(a, a)\nf(1) red", [[3, "A component call takes no styles; give them to the marks in f"]]],
    ["a call of a component defined below", "f(1)\ndef f(a):\n  point(a, a)", [[1, "f is not a mark, a component defined above, or a statement"]]],
    ["a bare expression", "1 + 2", [[1, "Not a statement: 1 + 2"]]],
  ]);
});

describe("names before use", () => {
  errorTable([
    ["a function using a slider defined below", "f(x) = a*x\na = slider(1, 0, 2)\ngraph f", [[1, "a is used before it is defined"]]],
    ["a function calling itself", "f(x) = f(x - 1)", [[1, "f is used before it is defined"]]],
    ["a graph of nothing", "graph g", [[1, "g is used before it is defined"]]],
    ["a dataset mark of a value", "T = 1\narray(T, 0)", [[2, "array(…) needs a dataset first, such as T = mergesort(…); T is not one"]]],
    ["names of a block stay in it", "for k in range(3):\n  P = point(k, 0)\ncircle(P, 1)", [[3, "P is used before it is defined"]]],
    ["a named point is defined, a hidden one too", "P = point(0, 0) hidden\nQ = point(P.x, 1)\ncircle(Q, 1)", []],
    ["styles and conditions are checked", "circle(point(0, 0), 1) width=(w) when q", [[1, "w is used before it is defined"], [1, "q is used before it is defined"]]],
    ["faces may use u, v, x, y and z", "r(u, v) = point(u, v, 0)\nsurface(r, 0, 1, 0, 1) heat=(u + x + z + h)", [[2, "h is used before it is defined"]]],
    ["a call with too many arguments", "def f(a, b):\n  point(a, b)\nf(1, 2, 3)", [[3, "f takes 2 arguments (a, b), not 3"]]],
    ["a call with too few", "def f(a):\n  point(a, a)\nf()", [[3, "f takes 1 argument (a), not 0"]]],
  ]);

  describe("a component's body is checked where it is called", () => {
    errorTable([
      ["a slider defined after the def but before the call", "def f(c):\n  circle(c, r)\nr = slider(1, 0, 2)\nf(point(0, 0))", []],
      ["a name missing where it is called", "def f(c):\n  circle(c, r)\nf(point(0, 0))\nr = slider(1, 0, 2)", [[2, "r is used before it is defined"]]],
      ["a dataset defined before the call", "def show(s):\n  array(T, s)\nT = walk(1, 2)\nshow(0)", []],
      ["a component called by another", "def a(p):\n  circle(p, r)\ndef b(p):\n  a(p)\nr = 1\nb(point(0, 0))", []],
      ["the inner component's need, reported once for two calls", "def a(p):\n  circle(p, r)\ndef b(p):\n  a(p)\nb(point(0, 0))\nb(point(1, 0))", [[2, "r is used before it is defined"]]],
      ["a loop variable where it is called, which the body does not see", "def f(c):\n  circle(c, k)\nfor k in range(2):\n  f(point(0, 0))", [[2, "k is used before it is defined"]]],
      ["a component's own locals", "def a(p):\n  q = p + point(1, 1)\n  segment(p, q)\na(point(0, 0))", []],
      ["a component that calls itself", "def a(n):\n  a(n - 1) when n > 0\n  circle(point(n, 0), k)\na(3)", [[3, "k is used before it is defined"]]],
      ["a component never called, against every name", "def a(p):\n  circle(p, r + s)\nr = 1", [[2, "s is used before it is defined"]]],
    ]);
  });
});
