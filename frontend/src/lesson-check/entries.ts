/**
 * The packs as a flat list of searchable items: the lessons' numbered
 * blocks, proofs, equations, figures and sections, and the declarations of
 * the packs' Lean files; and their ranking for a query.
 */
import type { Code, Heading } from "mdast";
import { type LessonNode, lessonData, nodeText, parseLesson, REFERENCE_PREFIXES } from "../lesson";
import type { ContainerDirective, LabelMap, Math } from "../lesson";
import type { Pack } from "../lesson/packs";
import { type KindGroup, kindGroup, kindPlace } from "./kinds";

export interface SearchEntry {
  /** "lesson", "lean", or "library" for hits of the declaration index. */
  readonly tier: "lesson" | "lean" | "library";
  readonly kind: string;
  readonly title: string;
  /** The lesson's title or the Lean file's path. */
  readonly where: string;
  readonly text: string;
  readonly lean?: string;
  readonly module?: string;
  readonly file?: string;
  /** 0-based line of a declaration. */
  readonly line?: number;
  readonly lessonId?: string;
  readonly anchor?: string;
}

const LAST_CLAIM_KINDS: ReadonlySet<string> = new Set([
  "theorem", "lemma", "proposition", "corollary", "definition", "example", "remark", "algorithm",
]);
const TEXT_PREFIXES = REFERENCE_PREFIXES.filter((p) => p !== "lean" && p !== "py").join("|");
const REF_IN_TEXT = new RegExp(`@((?:${TEXT_PREFIXES}):[\\p{L}\\p{N}_.:-]*[\\p{L}\\p{N}_])`, "gu");
const EQREF = /\\eqref\{([^{}]+)\}/g;
const CITATION = /\s*\[-?@[^\]\r\n]+\]/g;

const capitalised = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

/** A block's text for search: its inner lines, labels read as their texts, citations gone. */
function blockText(source: string, labels: LabelMap): string {
  const lines = source.split(/\r?\n/);
  const inner = lines.slice(1, -1).join("\n").trim();
  const label = (id: string, whole: string) => labels.get(id)?.text ?? whole;
  return inner
    .replace(EQREF, (whole, id: string) => label(id, whole))
    .replace(REF_IN_TEXT, (whole, id: string) => label(id, whole))
    .replace(CITATION, "");
}

function slice(text: string, node: LessonNode): string {
  const start = node.position?.start.offset;
  const end = node.position?.end.offset;
  return start === undefined || end === undefined ? "" : text.slice(start, end);
}

/** The searchable items of one lesson. */
function entriesOfLesson(lesson: { id: string; title: string; source: string }): SearchEntry[] {
  const doc = parseLesson(lesson.source);
  const entries: SearchEntry[] = [];
  let lastClaim: string | null = null;
  const stack: LessonNode[] = [doc.root];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.type === "containerDirective") {
      const facts = lessonData(node as ContainerDirective);
      if (facts) {
        let title: string;
        if (facts.kind === "proof") {
          title = lastClaim === null ? "Proof" : `Proof of ${lastClaim.replace(/\s*\([^()]*\)\s*$/, "")}`;
        } else {
          title = capitalised(facts.kind) + (facts.number ? ` ${facts.number}` : "") + (facts.title ? ` (${facts.title})` : "");
        }
        if (LAST_CLAIM_KINDS.has(facts.kind)) lastClaim = title;
        const line = node.position?.start.line ?? 1;
        entries.push({
          tier: "lesson",
          kind: facts.kind,
          title,
          where: lesson.title,
          text: blockText(slice(lesson.source, node), doc.labels),
          ...(facts.lean !== undefined ? { lean: facts.lean } : {}),
          ...(facts.module !== undefined ? { module: facts.module } : {}),
          lessonId: lesson.id,
          anchor: facts.id ?? `L${line}`,
        });
      }
    }
    if ("children" in node) {
      const children = node.children as LessonNode[];
      for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]!);
    }
  }
  for (const label of doc.labels.values()) {
    const base = { tier: "lesson" as const, where: lesson.title, lessonId: lesson.id, anchor: label.id };
    if (label.kind === "equation") {
      const tex = slice(lesson.source, label.node).replace(/^\s*\$\$/, "").replace(/\$\$\s*$/, "").trim();
      entries.push({ ...base, kind: "equation", title: `Equation ${label.text}`, text: tex || (label.node as Math).value });
    } else if (label.kind === "figure") {
      const caption = lessonData(label.node as Code)?.attrs.caption ?? label.title ?? "";
      entries.push({ ...base, kind: "figure", title: label.text, text: caption });
    } else if (label.kind === "section") {
      const heading = label.node as Heading;
      const number = lessonData(heading)?.number ?? "";
      entries.push({ ...base, kind: "section", title: `${number} ${nodeText(heading).trim()}`.trim(), text: "" });
    }
  }
  return entries;
}

/** Every lesson of every pack as search entries. */
export function lessonEntries(packs: readonly Pack[]): SearchEntry[] {
  return packs.flatMap((pack) => pack.lessons.flatMap(entriesOfLesson));
}

const DECLARATION =
  /^(?:\/--((?:(?!-\/)[\s\S])*)-\/[ \t]*\r?\n?[ \t]*)?(?:@\[[^\]\n]*\][ \t]*\r?\n?[ \t]*)?(?:(?:private|protected|noncomputable)[ \t]+)*(theorem|lemma|def|abbrev|example|instance|structure|inductive)\b/gm;

const collapse = (s: string) => s.replace(/\s+/g, " ").trim();

/** What a lesson links to Lean: its blocks' `lean` names and its Lean fences' files, with their anchors. */
interface LessonLinks {
  readonly lessonId: string;
  readonly blocks: ReadonlyArray<{ lean: string; anchor?: string }>;
  readonly fences: ReadonlyArray<{ file: string; anchor?: string }>;
}

function linksOf(pack: Pack): LessonLinks[] {
  return pack.lessons.map((lesson) => {
    const blocks: Array<{ lean: string; anchor?: string }> = [];
    const fences: Array<{ file: string; anchor?: string }> = [];
    const stack: LessonNode[] = [parseLesson(lesson.source).root];
    while (stack.length > 0) {
      const node = stack.pop()!;
      if (node.type === "containerDirective") {
        const facts = lessonData(node as ContainerDirective);
        if (facts?.lean !== undefined) blocks.push({ lean: facts.lean, ...(facts.id !== undefined ? { anchor: facts.id } : {}) });
      } else if (node.type === "code" && node.lang === "lean") {
        const facts = lessonData(node as Code);
        const file = facts?.attrs.file;
        if (file !== undefined) fences.push({ file, ...(facts?.id !== undefined ? { anchor: facts.id } : {}) });
      }
      if ("children" in node) {
        const children = node.children as LessonNode[];
        for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]!);
      }
    }
    return { lessonId: lesson.id, blocks, fences };
  });
}

/** The lesson a declaration belongs to: the first with a block linking it, else the first whose Lean fence shows its file. */
function lessonOf(links: readonly LessonLinks[], fullName: string | null, file: string): { lessonId: string; anchor?: string } | null {
  for (const lesson of fullName === null ? [] : links) {
    const block = lesson.blocks.find((b) => b.lean === fullName || fullName!.endsWith(`.${b.lean}`));
    if (block) return { lessonId: lesson.lessonId, ...(block.anchor !== undefined ? { anchor: block.anchor } : {}) };
  }
  for (const lesson of links) {
    const fence = lesson.fences.find((f) => f.file === file);
    if (fence) return { lessonId: lesson.lessonId, ...(fence.anchor !== undefined ? { anchor: fence.anchor } : {}) };
  }
  return null;
}

/**
 * The code with its comments blanked out, except doc comments ("/--"),
 * which belong to the declaration after them; lines and offsets stay.
 */
function withoutComments(code: string): string {
  const out = code.split("");
  const blank = (from: number, to: number) => {
    for (let i = from; i < to; i++) if (out[i] !== "\n") out[i] = " ";
  };
  for (let i = 0; i < code.length; ) {
    if (code.startsWith("--", i)) {
      const end = code.indexOf("\n", i);
      const stop = end < 0 ? code.length : end;
      blank(i, stop);
      i = stop;
    } else if (code.startsWith("/-", i)) {
      const doc = code.startsWith("/--", i) && !code.startsWith("/--/", i);
      let depth = 0;
      let j = i;
      while (j < code.length) {
        if (code.startsWith("/-", j)) {
          depth++;
          j += 2;
        } else if (code.startsWith("-/", j)) {
          depth--;
          j += 2;
          if (depth === 0) break;
        } else j++;
      }
      if (!doc) blank(i, j);
      i = j;
    } else if (code[i] === '"') {
      // Strings may hold "--" or "/-" that start nothing.
      let j = i + 1;
      while (j < code.length && code[j] !== '"' && code[j] !== "\n") j += code[j] === "\\" ? 2 : 1;
      i = j + 1;
    } else i++;
  }
  return out.join("");
}

/** The declarations of one Lean file. */
function entriesOfLeanFile(links: readonly LessonLinks[], file: string, original: string): SearchEntry[] {
  const code = withoutComments(original);
  const module = file.replace(/\.lean$/, "").replace(/\//g, ".");
  const lines = code.split("\n");
  const lineStarts: number[] = [];
  let offset = 0;
  for (const line of lines) {
    lineStarts.push(offset);
    offset += line.length + 1;
  }
  const lineAt = (at: number) => {
    let lo = 0;
    let hi = lineStarts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (lineStarts[mid]! <= at) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };
  const namespaceAt = (line: number) => {
    for (let i = line; i >= 0; i--) {
      const m = /^\s*namespace\s+(\S+)/.exec(lines[i]!);
      if (m) return m[1]!;
    }
    return null;
  };
  const entries: SearchEntry[] = [];
  for (const m of code.matchAll(DECLARATION)) {
    const keyword = m[2]!;
    const keywordAt = m.index! + m[0].length - keyword.length;
    const rest = code.slice(m.index! + m[0].length);
    const stop = rest.search(/\r?\n[ \t]*\r?\n|\/--/);
    const body = stop < 0 ? rest : rest.slice(0, stop);
    const signature = body.split(":=")[0]!;
    const name = keyword === "example" ? null : (/^\s*([^\s:({[⦃]+)/.exec(body)?.[1] ?? null);
    const line = lineAt(keywordAt);
    const namespace = namespaceAt(line);
    const fullName = name === null ? null : namespace && !name.startsWith(`${namespace}.`) ? `${namespace}.${name}` : name;
    const doc = m[1] === undefined ? "" : `${collapse(m[1])} `;
    const lesson = lessonOf(links, fullName, file);
    entries.push({
      tier: "lean",
      kind: keyword,
      title: name ?? "example",
      where: file,
      text: collapse(`${doc}${keyword} ${signature}`),
      ...(fullName !== null ? { lean: fullName } : {}),
      module,
      file,
      line,
      ...(lesson ? { lessonId: lesson.lessonId, ...(lesson.anchor !== undefined ? { anchor: lesson.anchor } : {}) } : {}),
    });
  }
  return entries;
}

/** Every declaration of every pack's Lean files as search entries. */
export function leanEntries(packs: readonly Pack[]): SearchEntry[] {
  return packs.flatMap((pack) => {
    const files = Object.entries(pack.files).filter(([path]) => path.endsWith(".lean"));
    if (files.length === 0) return [];
    const links = linksOf(pack);
    return files.flatMap(([path, code]) => entriesOfLeanFile(links, path, code));
  });
}

/** Lower case, compatibility-decomposed, combining marks removed. */
export function fold(text: string): string {
  return text.toLowerCase().normalize("NFKD").replace(/[\u0300-\u036f]/g, "");
}

function startsWord(title: string, word: string): boolean {
  for (let at = title.indexOf(word); at >= 0; at = title.indexOf(word, at + 1)) {
    if (at === 0 || !/[a-z]/.test(title[at - 1]!)) return true;
  }
  return false;
}

/** The entries that hold every word of the query, best first. */
export function rankEntries(
  entries: readonly SearchEntry[],
  query: string,
  groups?: readonly KindGroup[],
  limit = 200,
): SearchEntry[] {
  const words = fold(query).split(/[\s,]+/).filter((w) => w !== "");
  if (words.length === 0) return [];
  const allowed = groups ? new Set(groups) : null;
  const scored: Array<{ entry: SearchEntry; score: number; index: number }> = [];
  entries.forEach((entry, index) => {
    const group = kindGroup(entry.kind);
    if (allowed && !allowed.has(group)) return;
    const title = fold(entry.title);
    const lean = fold(entry.lean ?? "");
    const text = fold(entry.text);
    let score = 0;
    for (const word of words) {
      let s = 0;
      if (title.includes(word)) s += 6;
      if (lean.includes(word)) s += 5;
      if (text.includes(word)) s += 1;
      if (startsWord(title, word)) s += 2;
      if (s === 0) return;
      score += s;
    }
    if (group === "statements" || group === "definitions") score += 3;
    score -= 0.01 * kindPlace(entry.kind);
    if (entry.tier === "library") score -= 0.5;
    scored.push({ entry, score, index });
  });
  scored.sort((a, b) => b.score - a.score || a.index - b.index);
  return scored.slice(0, limit).map((s) => s.entry);
}
