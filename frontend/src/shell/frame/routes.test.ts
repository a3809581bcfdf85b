import { describe, expect, test } from "vitest";
import type { Pack } from "../../lesson/packs";
import { pageDescription } from "./describe";
import { defaultRoute, inPageAnchor, mainPageOf, routeFromHash, startRoute } from "./routes";

const pack = (id: string, files: string[]): Pack => ({
  id,
  title: id,
  project: `packs/${id}`,
  lessons: files.map((f) => ({ id: `${id}/${f}`, title: `Title of ${f}`, source: "" })),
  bibliography: {},
  files: {},
});
const packs = [pack("college-demos", ["mean-value-theorem.md", "topology.md"]), pack("extra", ["a.md"])];

describe("the route test", () => {
  test.each([
    ["#/college-demos/topology.md", "college-demos/topology.md"],
    ["#/any/thing.md", "any/thing.md"],
    ["#/search", "search"],
    ["#search", "search"],
    ["search", "search"],
    ["#/decl/Mathlib.Order.Basic/le_refl", "decl/Mathlib.Order.Basic/le_refl"],
    ["#/decl/M/%CE%B1_le", "decl/M/α_le"],
    ["#/decl/M/%E0%A4", "decl/M/%E0%A4"],
    ["#/draft/abc", "draft/abc"],
    ["#/draft/abc/edit", "draft/abc/edit"],
    ["#/help", "help"],
    ["#/help/figures", "help/figures"],
    ["#/figures", "figures"],
    ["#/figures/", "figures/"],
    ["#/figures/f1", "figures/f1"],
    ["#/figures/make", "figures/make"],
    ["#/figures/make/f1", "figures/make/f1"],
    ["#/figures/guide", "figures/guide"],
    ["#/lessons%2Fa.md", "lessons/a.md"],
  ])("%s is the route %s", (hash, route) => {
    expect(routeFromHash(hash)).toBe(route);
  });

  test.each([
    "",
    "#",
    "#/",
    "#/searching",
    "#/decl",
    "#/decl/Only.Module",
    "#/decl//name",
    "#/draft/",
    "#/draft/a/b",
    "#/draft/a/edit/more",
    "#/help/",
    "#/helpme",
    "#/figuresque",
    "#scratch",
    "#/python",
    "#thm:mvt",
  ])("%s is no route", (hash) => {
    expect(routeFromHash(hash)).toBeNull();
  });

  test.each(["#/%E0%A4%A", "#/search%", "#/%zz.md", "#%"])(
    "the malformed escape %s is no route, and reading it does not throw",
    (hash) => {
      expect(routeFromHash(hash)).toBeNull();
      expect(startRoute(hash, "search")).toEqual({ route: "search", panel: null });
      expect(inPageAnchor(hash)).toBeNull();
    },
  );
});

describe("where the page starts", () => {
  test.each([
    ["#/search", "search", null],
    ["#/nowhere", "college-demos/mean-value-theorem.md", null],
    ["", "college-demos/mean-value-theorem.md", null],
    ["#scratch", "college-demos/mean-value-theorem.md", "tex"],
    ["#/python", "college-demos/mean-value-theorem.md", "python"],
    ["#plugins", "college-demos/mean-value-theorem.md", "plugins"],
    ["#/data", "college-demos/mean-value-theorem.md", null],
  ])("%s starts on %s with the panel %s", (hash, route, panel) => {
    expect(startRoute(hash, defaultRoute(packs))).toEqual({ route, panel });
  });

  test("the default route is the first pack's first lesson, or search without packs", () => {
    expect(defaultRoute(packs)).toBe("college-demos/mean-value-theorem.md");
    expect(defaultRoute([])).toBe("search");
    expect(defaultRoute([pack("empty", []), ...packs])).toBe("search");
  });
});

describe("the main page of a route", () => {
  test.each([
    ["college-demos/topology.md", { kind: "lesson", lessonId: "college-demos/topology.md", packId: "college-demos" }],
    ["extra/a.md", { kind: "lesson", lessonId: "extra/a.md", packId: "extra" }],
    ["extra/missing.md", { kind: "search" }],
    ["search", { kind: "search" }],
    ["decl/Mathlib.Order.Basic/le_refl", { kind: "declaration", module: "Mathlib.Order.Basic", name: "le_refl" }],
    ["draft/d1", { kind: "draft", id: "d1", editing: false }],
    ["draft/d1/edit", { kind: "draft", id: "d1", editing: true }],
    ["help", { kind: "help", page: "index" }],
    ["help/shortcuts", { kind: "help", page: "shortcuts" }],
    ["figures/guide", { kind: "figure-guide" }],
    ["figures/make", { kind: "figure-editor", id: null }],
    ["figures/make/f7", { kind: "figure-editor", id: "f7" }],
    ["figures", { kind: "figure-library", focus: null }],
    ["figures/f7", { kind: "figure-library", focus: "f7" }],
    ["elsewhere", { kind: "search" }],
  ])("%s shows %o", (route, expected) => {
    const page = mainPageOf(route, packs);
    const seen =
      page.kind === "lesson" ? { kind: "lesson", lessonId: page.lesson.id, packId: page.pack.id } : (page as object);
    expect(seen).toEqual(expected);
  });
});

describe("anchors inside the page", () => {
  test.each([
    ["#thm:mvt", "thm:mvt"],
    ["#eq%3A1", "eq:1"],
    ["#sec-intro", "sec-intro"],
    ["#/thm:mvt", null],
    ["#search", null],
    ["#", null],
    ["", null],
  ])("%s points at the element %s", (hash, id) => {
    expect(inPageAnchor(hash)).toBe(id);
  });
});

describe("the page's description for feedback", () => {
  test.each([
    ["college-demos/topology.md", "Lesson: Title of topology.md"],
    ["decl/Mathlib.Order.Basic/le_refl", "Declaration: le_refl (Mathlib.Order.Basic)"],
    ["decl/My%2EModule/%CE%B1", "Declaration: %CE%B1 (My%2EModule)"],
    ["decl/M/50%25off", "Declaration: 50%25off (M)"],
    ["decl/M/100%", "Declaration: 100% (M)"],
    ["draft/d1/edit", "A draft"],
    ["help", "Help: contents"],
    ["help/figures", "Help: figures"],
    ["figures", "Figures: the library"],
    ["figures/make/f7", "Figures: make/f7"],
    ["figures/guide", "Figures: guide"],
    ["search", "Search"],
    ["extra/missing.md", null],
  ])("%s is described as %s", (route, description) => {
    expect(pageDescription(route, mainPageOf(route, packs))).toBe(description);
  });
});
