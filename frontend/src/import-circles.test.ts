// The page's folders are rooms that import only those below them: a module
// that reached back up into a folder that imports it makes every change in
// either a change in both, and ties their scripts together. This walks every
// source file's static imports and names any circle between folders.
//
// What counts:
// - static imports and re-exports, type-only ones included (a type from a
//   folder above ties the two folders as much as a value does);
// - not `import()`: the shell and the pages load parts on first use that way,
//   and the part loaded may use the shell below it;
// - not the entry files an HTML page starts (main.tsx, the browser tests'
//   harness pages): nothing imports them, and they put the whole page
//   together from the top;
// - not an edge between a folder and a folder inside it (compile/ inside
//   figure-language/, scenarios/ inside figure-library/): the inner folder is
//   a part of the outer one. A circle between their files is still one.

import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const SOURCES = fileURLToPath(new URL(".", import.meta.url));
const FRONTEND = resolve(SOURCES, "..");

const all = readdirSync(SOURCES, { recursive: true, encoding: "utf8" }).map((file) => file.split("\\").join("/"));
const files = all.filter((file) => /\.tsx?$/.test(file) && !/\.(test|bench)\.tsx?$/.test(file) && !file.endsWith(".d.ts"));
const known = new Set(files);

/** The files an HTML page starts with `<script type="module" src=…>`. */
function entryFiles(): Set<string> {
  const pages = [join(FRONTEND, "index.html"), ...all.filter((file) => file.endsWith(".html")).map((file) => join(SOURCES, file))];
  const entries = new Set<string>();
  for (const page of pages) {
    for (const [, source] of readFileSync(page, "utf8").matchAll(/<script[^>]*\ssrc="([^"]+)"/g)) {
      const path = source.startsWith("/") ? join(FRONTEND, source) : resolve(dirname(page), source);
      entries.add(relative(SOURCES, path).split("\\").join("/"));
    }
  }
  return entries;
}

function resolveImport(from: string, specifier: string): string | undefined {
  if (!specifier.startsWith(".")) return undefined;
  const path = relative(SOURCES, resolve(SOURCES, dirname(from), specifier)).split("\\").join("/");
  const stem = path.replace(/\.(js|jsx|ts|tsx)$/, "");
  return [path, `${stem}.ts`, `${stem}.tsx`, `${stem}/index.ts`, `${stem}/index.tsx`].find((file) => known.has(file));
}

/** Each file's static imports and re-exports among the sources. */
function staticImports(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of files) {
    const text = readFileSync(join(SOURCES, file), "utf8");
    const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, false, file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
    const targets = new Set<string>();
    for (const statement of source.statements) {
      const specifier =
        ts.isImportDeclaration(statement) || (ts.isExportDeclaration(statement) && statement.moduleSpecifier)
          ? statement.moduleSpecifier
          : undefined;
      if (!specifier || !ts.isStringLiteral(specifier)) continue;
      const target = resolveImport(file, specifier.text);
      if (target) targets.add(target);
    }
    graph.set(file, [...targets]);
  }
  return graph;
}

/** The strongly connected parts of a graph with more than one node (Tarjan). */
function circles(graph: Map<string, Iterable<string>>): string[][] {
  const order = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  const visit = (node: string) => {
    order.set(node, order.size);
    low.set(node, order.get(node)!);
    stack.push(node);
    onStack.add(node);
    for (const next of graph.get(node) ?? []) {
      if (!order.has(next)) {
        visit(next);
        low.set(node, Math.min(low.get(node)!, low.get(next)!));
      } else if (onStack.has(next)) {
        low.set(node, Math.min(low.get(node)!, order.get(next)!));
      }
    }
    if (low.get(node) !== order.get(node)) return;
    const part: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      part.push(member);
    } while (member !== node);
    if (part.length > 1) found.push(part.sort());
  };
  for (const node of graph.keys()) if (!order.has(node)) visit(node);
  return found;
}

const folderOf = (file: string) => dirname(file);
const nested = (a: string, b: string) => a === "." || b === "." || a.startsWith(`${b}/`) || b.startsWith(`${a}/`);

describe("the page's folders", () => {
  const graph = staticImports();

  it("have no circle of imports between files of different folders", () => {
    const crossing = circles(graph).filter((part) => new Set(part.map(folderOf)).size > 1);
    expect(crossing).toEqual([]);
  });

  it("import one another without a circle, naming the imports that close one", () => {
    const entries = entryFiles();
    expect(entries).toContain("main.tsx");
    const folders = new Map<string, Set<string>>();
    const because = new Map<string, string>();
    for (const [file, targets] of graph) {
      if (entries.has(file)) continue;
      for (const target of targets) {
        const [from, to] = [folderOf(file), folderOf(target)];
        if (from === to || nested(from, to)) continue;
        if (!folders.has(from)) folders.set(from, new Set());
        folders.get(from)!.add(to);
        if (!because.has(`${from} -> ${to}`)) because.set(`${from} -> ${to}`, `${file} imports ${target}`);
      }
    }
    const report = circles(folders).map((part) => {
      const inside = new Set(part);
      return part.flatMap((from) =>
        [...folders.get(from)!].filter((to) => inside.has(to)).map((to) => because.get(`${from} -> ${to}`)!),
      );
    });
    expect(report).toEqual([]);
  });
});
