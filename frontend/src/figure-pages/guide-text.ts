/**
 * The figure guide: the figure language taught one idea at a time with live
 * examples, then the whole language reference as its appendix.
 */
import { figureReference } from "../figure-library";
import { mapOutsideFences } from "../lesson";

const GUIDE = String.raw`# Making figures

Every figure in the app (in a lesson, in the figure library, from the assistant) is a few lines of the figure language. This guide shows the language one idea at a time, then how to put a figure in a lesson. In the app it is under Figures → How to make figures, and every example below is live: drag its points, move its sliders, play its clocks.

## Where to make one

- **The figure editor** (Figures → Make a figure). The figure is drawn again after every line you type; the code shows errors marked at their line; completion offers names as you type (type a name such as circle, slider or graph, pick it, and Tab moves between its fields); tables list the sliders and the objects of the figure.
- **Start from…** in the editor: a template, one of your figures, or any scenario of the library.
- **The figure library**: every scenario with its options; try them, then choose "Open in the figure editor".
- **Describe it to the model**: "Describe a figure" in the library, or "Ask the model to change it" in the editor. The app checks what the model wrote and sends the findings back to it, up to three times.
- **In a draft**: click a figure to edit it with the same editor.

## A first figure

A figure is a fence in a lesson's Markdown, with the word figure after its backticks:

~~~~markdown
` + "```figure" + String.raw`
view x -3..3, y -1..4 grid
f(x) = x^2 / 2
graph f
` + "```" + String.raw`
~~~~

It draws as:

` + "```figure" + String.raw`
view x -3..3, y -1..4 grid
f(x) = x^2 / 2
graph f
` + "```" + String.raw`

One statement per line. A name is defined above the lines that use it. ${"`"}#${"`"} starts a comment.

Now the same function with a slider, its tangent, a point and a computed caption:

` + "```figure" + String.raw`
view x -3..3, y -1..4 grid
f(x) = x^2 / 2
a = slider(1, -2, 2)   # starts at 1, runs from -2 to 2
graph f thick
tangent(f, a) accent
P = point(a, f(a)) accent label="$P$"
text(-2.9, 3.9, "slope $f'(a) = #{f'(a):2}$") at=below_right
` + "```" + String.raw`

- ${"`"}slider(1, -2, 2)${"`"} starts at 1 and runs from −2 to 2.
- ${"`"}f'(x)${"`"} is the exact derivative of f.
- ${"`"}$…$${"`"} is TeX, and ${"`"}#{expr:2}${"`"} a number computed from expr, rounded to two digits.
- Compute the numbers you show: a number typed into a caption is wrong as soon as a slider moves.

## Points, lines and shapes

` + "```figure" + String.raw`
view x -4..4, y -3..3 grid
A = point(-3, -2) label="$A$" at=below_left
B = point(3, -2) label="$B$" at=below_right
C = point(0.5, 2.5) label="$C$" at=above
polygon(A, B, C) accent
M = midpoint(A, B) label="$M$" at=below
segment(C, M) secondary dashed
circle(centroid(A, B, C), 0.4) green
anglemark(B, A, C) purple
text(-3.9, 2.9, "median $CM = #{dist(C, M):2}$") at=below_right
` + "```" + String.raw`

A named point is drawn unless it is ${"`"}hidden${"`"}. The marks, by kind:

- segment, line, ray, vector;
- circle, ellipse, arc, wedge;
- polygon, polyline, rect, ngon;
- anglemark, label, text;
- path.

The geometry functions: midpoint, dist, slope, centroid, circumcenter, incenter, orthocenter, foot, reflect, rotate, polar. Points add and scale like vectors (${"`"}A + 2 * (B - A)${"`"}), and ${"`"}A.x${"`"}, ${"`"}A.y${"`"} are a point's coordinates.

## Sliders and dragging

A point made of hidden sliders, marked ${"`"}drag${"`"}, is moved by dragging it; its sliders follow. A slider's fourth number is its step: ${"`"}slider(5, 3, 12, 1)${"`"} takes whole numbers only.

` + "```figure" + String.raw`
view x -4..4, y -3..3 grid
px = slider(1.5, -3, 3) hidden
py = slider(1, -2.5, 2.5) hidden
P = point(px, py) drag accent label="$P$"
n = slider(5, 3, 12, 1)
ngon(point(0, 0), dist(point(0, 0), P), n, atan2(py, px)) secondary
text(-3.9, 2.9, "#{n:0} sides, each angle #{180 - 360 / n:1}°") at=below_right
` + "```" + String.raw`

## Animation

A clock is a slider that plays: ${"`"}t = param(0, 1) animate 4s${"`"} followed by ${"`"}loop${"`"}, ${"`"}bounce${"`"} or ${"`"}once${"`"}. A point running round the circle:

` + "```figure" + String.raw`
view x -1.5..1.5, y -1.5..1.5
t = param(0, 6.2832) animate 4s loop
circle(point(0, 0), 1) muted
P = point(cos(t), sin(t)) accent
segment(point(0, 0), P) accent
` + "```" + String.raw`

A construction in stages: ${"`"}phase(t, a, b)${"`"} goes from 0 to 1 while t goes from a to b, ${"`"}ease${"`"} smooths it, ${"`"}draw=(u)${"`"} draws a mark up to the fraction u and ${"`"}opacity=(u)${"`"} fades it in.

` + "```figure" + String.raw`
view x -3..3, y -2.5..2.5
t = param(0, 1) animate 6s once
A = point(-2, -1.5) hidden
B = point(2, -1.2) hidden
C = point(-0.5, 1.8) hidden
polygon(A, B, C) ink draw=(ease(phase(t, 0, 0.35)))
circle(circumcenter(A, B, C), circumradius(A, B, C)) accent draw=(ease(phase(t, 0.35, 0.7)))
O = circumcenter(A, B, C) red opacity=(ease(phase(t, 0.7, 1))) label="$O$"
` + "```" + String.raw`

To stagger n pieces, give piece i the phase ${"`"}phase(t, i / n, i / n + 0.3)${"`"}, as the library's Growing bars does.

## Repeating: lists, loops and components

Lists are written ${"`"}[3, 1, 4]${"`"} or built by comprehension, ${"`"}[k^2 for k in range(5)]${"`"}; ${"`"}len${"`"}, ${"`"}sum${"`"}, ${"`"}max${"`"} and ${"`"}cumsum${"`"} work on them, and ${"`"}V[0]${"`"} is the first element: indexing counts from 0. A ${"`"}for${"`"} line repeats its indented body.

` + "```figure" + String.raw`
view x -0.5..6.5, y -0.5..6
V = [3, 5, 2, 4.5, 1.5, 3.5]
for k in range(0, 6):
  rect(k + 0.1, 0, 0.8, V[k]) fill=palette(k)
text(-0.4, 5.9, "mean #{sum(V) / len(V):2}, largest #{max(V):1}") at=below_right
` + "```" + String.raw`

A component, made with ${"`"}def${"`"}, may call itself; ${"`"}when cond${"`"} at the end of a line draws it only while cond holds:

` + "```figure" + String.raw`
view x -4..4, y -0.5..6
depth = slider(6, 0, 9, 1)
turn = slider(0.45, 0.1, 1.2)
def branch(x, y, a, len, n):
  segment(point(x, y), point(x + len * cos(a), y + len * sin(a))) green
  if n > 0:
    branch(x + len * cos(a), y + len * sin(a), a + turn, len * 0.72, n - 1)
    branch(x + len * cos(a), y + len * sin(a), a - turn, len * 0.72, n - 1)
branch(0, 0, pi / 2, 1.6, depth)
text(-3.9, 5.9, "deep enough to branch") at=below_right when depth > 4
` + "```" + String.raw`

Each frame has limits: how many shapes, loop steps and calls, how deep components nest, how long a list from range may be. Passing one stops that line and its error names the limit.

## Algorithms and data

Some figures need data the app computes step by step: sorts and searches, heaps, graph algorithms, dynamic-programming tables, automata and Turing machines, fractals, k-means and others. Make a dataset with its producer, a slider through its steps with ${"`"}step${"`"} (${"`"}animate 40s${"`"} plays it), and draw a step with a mark: array, tree, table, field, scatter or curve. A merge sort:

` + "```figure" + String.raw`
T = mergesort(5, 2, 4, 7, 1, 3, 2, 6)
s = step(T) animate 40s
array(T, s)
` + "```" + String.raw`

The appendix lists every dataset. To see one in use, open a library scenario that uses it in the figure editor and choose "make it its own code".

## Curves and surfaces in space

A view with a z range is in space; the reader turns it by dragging, and ${"`"}camera(azimuth, elevation)${"`"} sets where it starts. A curve ${"`"}c(t) = point(…)${"`"} has exact curvature, torsion, Frenet tangent and arc length:

` + "```figure" + String.raw`
view x -1.5..1.5, y -1.5..1.5, z -0.2..2.2 camera(0.6, 0.35)
c(t) = point(cos(t), sin(t), t / 6)
graph(c, 0, 12.566) accent thick
text(-1.5, 1.5, "curvature #{curvature(c, 1):3}, torsion #{torsion(c, 1):3}") at=below_right
` + "```" + String.raw`

A surface ${"`"}r(u, v) = point(…)${"`"} has its normal, Gaussian and mean curvature and principal curvatures:

` + "```figure" + String.raw`
view x -1.5..1.5, y -1.5..1.5, z -1.5..1.5
r(u, v) = point(u, v, (u^2 - v^2) / 2)
surface(r, -1.2, 1.2, -1.2, 1.2) n=24 lines=8 heat=(z)
text(-1.5, 1.5, "$K(0, 0) = #{gauss(r, 0, 0):2}$") at=below_right
` + "```" + String.raw`

## Styles and colours

| Style | What it does |
| --- | --- |
| accent, secondary, green, red, purple, orange, muted, ink | the eight theme colours |
| ${"`"}fill=accent${"`"}, ${"`"}fill=palette(i)${"`"} | fill a closed shape; palette cycles six colours |
| dashed, dotted, thick, thin, hidden | line styles, or not drawn |
| ${"`"}label="$A$"${"`"}, ${"`"}at=below_left${"`"} | a label and where it sits |
| ${"`"}width=${"`"}, ${"`"}size=${"`"}, ${"`"}opacity=${"`"} | a number or a bracketed expression |
| ${"`"}draw=(u)${"`"} | draw the mark up to the fraction u |
| ${"`"}when cond${"`"} | draw only while cond holds |

Use the theme's colour names: the figure stays readable in every theme.

## Starting from the library

A lesson can use a library scenario by name, with its options in the fence's braces. Lines inside the fence come after the scenario's own and can use its names: here a red point at the maximum of f.

` + "```figure {scenario=\"riemann_sum\" f=\"sin(x) + 1\" b=3 n=12 rule=\"mid\"}" + String.raw`
P = point(pi / 2, f(pi / 2)) red label="max" at=above
` + "```" + String.raw`

In the figure editor a scenario stays a form of its options until you choose "make it its own code".

## Adding a figure

- **To a draft**: "Add to a draft…" puts the figure at the end of a new draft or one of yours, and opens the draft. Or "Copy the fence" and paste it. A fence may carry ${"`"}caption="…"${"`"}, shown under the figure, and ${"`"}group="…"${"`"}: figures in the same group share their sliders.
- **To Your figures**: "Keep in Your figures" keeps it on this computer, filed by topic, level and a sentence of what it shows. Your figures are listed with the scenarios and found by the same filters and search; a figure not yet filed shows under every field and level. The assistant's figure_scenarios lists matching ones as yours:<id>, and figure_from_scenario builds one. Your figures are also kept in the data folder's figures.json, merged at start.
- **To share one**: add it to a draft and export the draft (a ".kvd" file).
- **To a pack**: put the fence in the lesson's Markdown file.
- **A new scenario for the library**: a scenario is a record with an id, a title, a topic, a level, a description, its options with their defaults and bounds, and a build that writes the figure's text from the options; it joins the library's list and its order, and its tests build it at its defaults and at its options' ends.
- **A new dataset for the language**: a producer computes every step of its run from its arguments, in plain numbers and texts, and the marks array, tree, table, field, scatter and curve draw its steps; it is added to the language's table of producers with its one-line usage, which the appendix reads.

## When something is wrong

The check runs the figure at its start and with every slider and clock at each end, and lists what fails with its line. The usual causes:

- A name used before it is defined.
- Brackets after a name that is a number multiply: ${"`"}a(b - 1)${"`"} is a·(b − 1), and ${"`"}a(b)^2${"`"} is a·b².
- Sliders and ${"`"}param${"`"} take written numbers: ${"`"}param(0, 6.2832)${"`"}, not ${"`"}param(0, tau)${"`"}.
- Nothing drawn: the view misses the figure.
- A number typed into a caption, wrong once a slider moves.

When a fix is not obvious, ask the model: it reads the same check.
`;

const REFERENCE_TITLE = "# The figure language";
const APPENDIX_TITLE = "## Appendix: the whole language\n\nEvery statement, mark, function and dataset, read from the language itself.";

/** The reference page, its headings one level below the guide's own. */
function appendix(): string {
  return mapOutsideFences(figureReference(), (line) => {
    if (line === REFERENCE_TITLE) return APPENDIX_TITLE;
    return /^## /.test(line) ? `#${line}` : line;
  });
}

/** The guide's whole text: the guide, a blank line, the reference as its appendix. */
export function figureGuideText(): string {
  return `${GUIDE.trimEnd()}\n\n${appendix()}`;
}
