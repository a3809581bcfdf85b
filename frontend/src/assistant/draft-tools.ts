// The tools that write, read, revise and check lesson drafts. A draft is
// read, changed and saved in one turn per draft, and saved only once every
// check of the call has passed.

import { formulaFailures } from "../drafts/formulas";
import { BLOCK_KINDS, type CslRecord } from "../lesson";
import { checkLesson, type LessonReport } from "../lesson-check";
import { readDraft, saveDraft } from "../pages/drafts";
import {
  answer, blank, linesOf, numberedLines, optionalFlag, optionalText, Refusal, refusal,
} from "./arguments";
import { inTurn } from "./one-at-a-time";
import type { ToolAnswer, ToolContext } from "./tool-types";

type Args = Readonly<Record<string, unknown>>;

const checkHint = (id: string) => `Check it with lesson_check ${JSON.stringify({ draft: id })}`;

/** The texts of a lesson's second-level headings, without a trailing label. */
function sectionsOf(source: string): string[] {
  const sections: string[] = [];
  for (const line of linesOf(source)) {
    const m = /^##[ \t]+(.*)$/.exec(line);
    if (!m) continue;
    const title = m[1]!.replace(/\s*\{[^{}]*\}\s*$/, "").trim();
    if (title !== "") sections.push(title);
  }
  return sections;
}

/** A report of a lesson check in five lines. */
async function reportText(report: LessonReport): Promise<string> {
  const problems =
    report.problems.length === 0
      ? "Problems: none."
      : ["Problems:", ...report.problems.map((p) => `- line ${p.line ?? "?"}: ${p.message}`)].join("\n");

  const counts = BLOCK_KINDS.flatMap((kind) => {
    const n = report.blocks[kind] ?? 0;
    return n > 0 ? [`${n} ${kind}${n > 1 ? "s" : ""}`] : [];
  });
  const blocks = `Blocks: ${counts.length > 0 ? counts.join(", ") : "none"}. Linked to Lean: ${report.linked}; statements with no Lean link: ${report.unlinkedClaims}.`;

  const figures = [
    `Figures: ${report.figures.length}.`,
    ...report.figures.map((f) => {
      const what = f.id !== "" ? f.id : `line ${f.line}`;
      const how =
        f.errors.length > 0
          ? `ERRORS: ${f.errors.join("; ")}`
          : `ok, ${f.shapes} shapes, ${f.sliders} slider(s)${f.inSpace ? ", in space" : ""}`;
      return `- ${what}: ${how}`;
    }),
  ].join("\n");

  const failures = await formulaFailures(report);
  const total = report.math.inline.length + report.math.display.length;
  const formulas =
    failures.length === 0
      ? `Formulas: ${total}, all render.`
      : [`Formulas: ${total}, ${failures.length} do not render:`, ...failures.map((f) => `- ${f.tex}: ${f.error}`)].join("\n");

  const sorry = report.lean.some((l) => l.sorry);
  const lean = `Lean blocks: ${report.lean.length} (unverified: never run in a draft).${sorry ? " Some contain sorry." : ""}`;

  return [problems, blocks, figures, formulas, lean].join("\n");
}

export async function lessonCheck(args: Args): Promise<ToolAnswer> {
  const draft = optionalText(args, "draft");
  const markdown = optionalText(args, "markdown");
  let source: string | undefined = markdown;
  let bibliography: Map<string, CslRecord> | undefined;
  if (!blank(draft)) {
    const read = await readDraft(draft);
    source = read.source;
    bibliography = new Map(read.references.map((r) => [r.id, r]));
  }
  if (blank(source)) return refusal("Give a draft id or the lesson Markdown.");
  return answer(await reportText(checkLesson(source, bibliography)));
}

const TITLE_LINE = /^# \S/m;

export async function draftWrite(args: Args, context: ToolContext): Promise<ToolAnswer> {
  const id = optionalText(args, "id");
  const markdown = optionalText(args, "markdown");
  const append = optionalFlag(args, "append");
  if (blank(markdown)) return refusal("Give the Markdown to write.");
  const written = `${markdown.trim()}\n`;

  if (blank(id)) {
    if (!TITLE_LINE.test(markdown)) return refusal('A new draft starts with its title: "# Title".');
    const author = { kind: "assistant", model: context.question?.model ?? "", question: context.question?.question ?? "" };
    const saved = await saveDraft(written, author, null, null, null);
    return answer(writtenAnswer(saved, written));
  }

  return inTurn(id, async () => {
    // Read even to replace: a draft that is not there is refused, not made under the model's id.
    const before = (await readDraft(id)).source.trimEnd();
    const text = append !== false && before !== "" ? `${before}\n\n${written}` : written;
    // An existing draft keeps its author: none is sent.
    const saved = await saveDraft(text, null, null, id, null);
    return answer(writtenAnswer(saved, text));
  });
}

function writtenAnswer(id: string, text: string): string {
  const sections = sectionsOf(text);
  return `Draft ${id}: ${linesOf(text).length} lines; sections: ${sections.length > 0 ? sections.join("; ") : "none yet"}. ${checkHint(id)}`;
}

export async function draftRead(args: Args): Promise<ToolAnswer> {
  const id = optionalText(args, "id");
  if (blank(id)) return refusal("Give the draft id.");
  return answer(numberedLines((await readDraft(id)).source));
}

/** Where a text occurs, overlapping occurrences counted too. */
function occurrences(text: string, find: string): number[] {
  const found: number[] = [];
  for (let at = text.indexOf(find); at !== -1; at = text.indexOf(find, at + 1)) found.push(at);
  return found;
}

const lineCount = (text: string) => (text === "" ? 0 : text.split("\n").length);

export async function draftEdit(args: Args): Promise<ToolAnswer> {
  const id = optionalText(args, "id");
  const find = optionalText(args, "find");
  const replace = optionalText(args, "replace");
  if (blank(id) || find === undefined || find === "" || replace === undefined) {
    return refusal("Give the draft id, the text to find, and its replacement.");
  }
  return inTurn(id, async () => {
    const source = (await readDraft(id)).source;
    const at = occurrences(source, find);
    const quoted = `"${find.slice(0, 60)}"`;
    if (at.length === 0) throw new Refusal(`${quoted} does not occur in the draft: read it with draft_read.`);
    if (at.length > 1) throw new Refusal(`${quoted} occurs ${at.length} times: give more context so it occurs once.`);
    const start = at[0]!;
    const changed = source.slice(0, start) + replace + source.slice(start + find.length);
    await saveDraft(changed, null, null, id, null);
    const line = source.slice(0, start).split("\n").length;
    return answer(
      `Changed line ${line} of draft ${id} (${lineCount(find)} line(s) replaced by ${lineCount(replace)}). ${checkHint(id)}.`,
    );
  });
}
