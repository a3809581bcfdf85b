/**
 * The figure maker: asks the reader's chosen model for a figure from a
 * sentence (or a variety of a given figure), checks the answer and sends
 * what the check found back, up to three times.
 */
import { chosenUpstream } from "../model-settings";
import { inDesktopShell } from "../shell/bridge";
import { command } from "../shell/commands";
import { checkFigure } from "./check";
import { figureBlock, figureReference } from "./reference";

export interface MakerMessage {
  readonly role: "user" | "assistant";
  readonly content: string;
}

export interface MakerResult {
  readonly dsl: string;
  /** Fix rounds used, 0 to 3. */
  readonly repairs: number;
  /** The last check's findings; empty when it found nothing. */
  readonly problems: string[];
}

export type AskModel = (system: string, messages: readonly MakerMessage[]) => Promise<string>;

export const MAX_REPAIRS = 3;

export const NO_MODEL = "No model is chosen: choose one in the assistant panel’s model settings.";
export const OUTSIDE_APP = "The figure maker asks your model from the Quorvane app; open this page there.";

const PROMPT_RULES = [
  "You write figures for Quorvane, an app for teaching mathematics, computer science and physics, in its figure language, described below.",
  "Rules:",
  "- Every number a reader would read off the figure is computed by the figure: write it in a caption as #{expr} (#{x:3} for three digits), never typed in. A number typed into text or a label is refused.",
  "- Use the theme colour names (accent, secondary, green, red, purple, orange, muted, ink), never a raw colour, so the figure follows the reader’s theme.",
  "- Size the view to what is drawn, put a caption with the live values in the top left, and add sliders or an animation clock where a reader would want to play.",
  "- Keep a frame under the limits: no loop of more than a few thousand steps per frame.",
  "- Reply with the whole figure in one ```figure block, and at most two sentences before it.",
];

let prompt: string | null = null;

/** The system text: the rules, an empty line, then the whole reference page. */
export function figureMakerPrompt(): string {
  prompt ??= [...PROMPT_RULES, "", figureReference()].join("\n");
  return prompt;
}

interface Fence {
  readonly info: string;
  readonly body: string;
}

const OPENING = /^ {0,3}(`{3,})([^`]*)$/;

/**
 * The fenced blocks of a text in order. A block closes on a line of at least
 * as many backticks as opened it (so a longer fence holds ``` lines), and an
 * unclosed block runs to the end.
 */
function fences(text: string): Fence[] {
  const lines = text.split(/\r\n|\r|\n/);
  const out: Fence[] = [];
  for (let i = 0; i < lines.length; i++) {
    const open = OPENING.exec(lines[i]!);
    if (!open) continue;
    const marks = open[1]!.length;
    const closing = new RegExp(`^ {0,3}\`{${marks},}\\s*$`);
    const body: string[] = [];
    let j = i + 1;
    while (j < lines.length && !closing.test(lines[j]!)) body.push(lines[j++]!);
    out.push({ info: open[2]!.trim(), body: body.join("\n") });
    i = j;
  }
  return out;
}

/** The figure text in a model's answer: its first figure block, else its first block, else the whole answer. */
export function extractFigure(answer: string): string {
  const blocks = fences(answer);
  const chosen = blocks.find((b) => /^figure/i.test(b.info)) ?? blocks[0];
  const text = chosen ? chosen.body : answer.replace(/\r\n?/g, "\n");
  return text.replace(/\s+$/, "");
}

function firstMessage(request: string, base: string | undefined): string {
  if (base === undefined || base.trim() === "") return `Make a figure: ${request}`;
  return ["Here is a figure:", figureBlock(base.trim()), `Make a variety of it: ${request}`, "Reply with the whole new figure."].join("\n");
}

/** Asks the reader's chosen model through the core. */
export async function askModel(system: string, messages: readonly MakerMessage[]): Promise<string> {
  if (!inDesktopShell()) throw new Error(OUTSIDE_APP);
  const upstream = chosenUpstream();
  if (upstream === null) throw new Error(NO_MODEL);
  const answer = await command("ai_complete", { upstream, system, messages: [...messages] });
  if (typeof answer !== "string" || answer.trim() === "") throw new Error("The model answered with no text.");
  return answer;
}

/**
 * Writes a figure for `request` (a variety of `base` when one is given),
 * checks it and has the model fix what the check finds, at most three
 * rounds. Findings left after the last round are returned, not raised;
 * a model that cannot be asked raises its message.
 */
export async function makeFigure(
  request: string,
  base: string | undefined,
  onProgress: (status: string) => void = () => {},
  ask: AskModel = askModel,
): Promise<MakerResult> {
  const system = figureMakerPrompt();
  const messages: MakerMessage[] = [{ role: "user", content: firstMessage(request, base) }];
  onProgress("Writing the figure…");
  let answer = await ask(system, [...messages]);
  let dsl = extractFigure(answer);
  let problems = checkFigure(dsl);
  let repairs = 0;
  while (problems.length > 0 && repairs < MAX_REPAIRS) {
    repairs++;
    onProgress(`Fixing what the check found (round ${repairs} of ${MAX_REPAIRS})…`);
    messages.push(
      { role: "assistant", content: answer },
      { role: "user", content: ["The figure language's check found:", ...problems, "Fix them. Reply with the whole fixed figure."].join("\n") },
    );
    answer = await ask(system, [...messages]);
    dsl = extractFigure(answer);
    problems = checkFigure(dsl);
  }
  return { dsl, repairs, problems };
}
