// Fenced blocks of a lesson by language: figures, Lean, pseudocode, Python
// and plain code, each with what the reader can do with it.

import { type ReactNode, useEffect, useRef, useState } from "react";
import type { Code } from "mdast";
import { FigureView } from "../../figure-view";
import { lazyPart } from "../../shell/frame";
import { LeanBlock, SandboxLeanBlock } from "../../lean";
import { type FenceFacts, lessonData } from "..";
import { docId } from "./anchors";
import { sourceRange, type ViewContext } from "./context";
import { FigureProblem } from "./FigureProblem";
import { Formula } from "./Formula";
import { handToPanel } from "./handoff";
import { type PseudoPiece, pseudocodeLines } from "./pseudocode";

const COPIED_MS = 1500;

/** Writes the text to the clipboard; on success reads "Copied" for a moment. */
export function CopyButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const copy = () => {
    const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
    if (!clipboard) return;
    clipboard.writeText(text).then(
      () => {
        setCopied(true);
        window.clearTimeout(timer.current);
        timer.current = window.setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => {},
    );
  };
  return (
    <button type="button" className="copy" data-tip={copied ? undefined : "Copy this code"} onClick={copy}>
      {copied ? "Copied" : "Copy"}
    </button>
  );
}

/** The code as Markdown renderers put it in `pre`: with a final line break when there is any. */
function codeText(value: string): string {
  return value ? `${value}\n` : "";
}

function PlainCode({ id, lang, value, head }: { id?: string; lang: string; value: string; head?: ReactNode }) {
  return (
    <div className="code-block plain" id={id}>
      <div className="code-head">
        {lang && <span className="code-lang">{lang}</span>}
        {head}
        <CopyButton text={value} />
      </div>
      <pre>
        <code>{codeText(value)}</code>
      </pre>
    </div>
  );
}

function PythonCode({ id, value }: { id?: string; value: string }) {
  return (
    <div className="code-block python" id={id}>
      <div className="code-head">
        <span className="code-lang">Python</span>
        <CopyButton text={value} />
        <button
          type="button"
          className="open-python"
          data-tip="Open this script in the Python panel and run it"
          onClick={() => handToPanel(value, "the lesson")}
        >
          Open in Python
        </button>
      </div>
      <pre>
        <code>{codeText(value)}</code>
      </pre>
    </div>
  );
}

function pieces(list: readonly PseudoPiece[]): ReactNode[] {
  return list.map((piece, index) => {
    switch (piece.kind) {
      case "math":
        return <Formula key={index} tex={piece.tex} />;
      case "proc":
        return (
          <span key={index} className="pc-proc">
            {piece.text}
          </span>
        );
      case "keyword":
        return <strong key={index}>{piece.text}</strong>;
      case "text":
        return piece.text;
    }
  });
}

function Pseudocode({ id, value }: { id?: string; value: string }) {
  return (
    <ol className="pseudocode" id={id}>
      {pseudocodeLines(value).map((line, index) => {
        if (line.kind === "gap") return <li key={index} className="pc-gap" />;
        const indent = `${line.depth * 1.6}em`;
        return (
          <li key={index} style={line.depth > 0 ? { paddingLeft: indent } : undefined}>
            {line.depth > 0 && <span className="pc-guides" style={{ width: indent }} />}
            {pieces(line.code)}
            {line.comment && (
              <span className="pc-comment">
                {" ▷ "}
                {pieces(line.comment)}
              </span>
            )}
          </li>
        );
      })}
    </ol>
  );
}

const ScenarioFigure = lazyPart("The figure library", () => import("./ScenarioFigure").then((m) => m.ScenarioFigure));

function drawFence(ctx: ViewContext, node: Code): ReactNode {
  const facts = lessonData(node) as FenceFacts | undefined;
  const id = facts?.id ? docId(facts.id) : undefined;
  const lang = node.lang ?? "";
  switch (lang) {
    case "figure": {
      const attrs = facts?.attrs ?? {};
      // A scenario fence draws the library's figure, whose scenarios come in a script of their own.
      if (Object.hasOwn(attrs, "scenario")) return <ScenarioFigure id={id} facts={facts} body={node.value} />;
      if (!node.value.trim()) return <FigureProblem id={id} facts={facts} />;
      const group = attrs.group?.trim() ? attrs.group : undefined;
      return <FigureView source={node.value} caption={attrs.caption} number={facts?.number} id={id} group={group} />;
    }
    case "lean": {
      // A draft's or an answer's Lean is its own text, never a pack's file.
      if (ctx.untrusted) return <SandboxLeanBlock code={node.value} id={id} mark={ctx.leanMark?.(node.value) ?? null} />;
      const file = facts?.attrs.file;
      if (file !== undefined && !Object.hasOwn(ctx.files, file)) return null;
      // A file ends in a line break that a fence's text does not have.
      const value = file !== undefined ? ctx.files[file]!.replace(/\r?\n$/, "") : node.value;
      return <LeanBlock code={value} id={id} caption={facts?.attrs.caption ?? file ?? ""} />;
    }
    case "pseudocode":
      return <Pseudocode id={id} value={node.value} />;
    case "python":
      return <PythonCode id={id} value={node.value} />;
    default:
      return <PlainCode id={id} lang={lang} value={node.value} />;
  }
}

/** A fenced block; in an editable view wrapped with its source range. */
export function Fence({ ctx, node }: { ctx: ViewContext; node: Code }) {
  const drawn = drawFence(ctx, node);
  if (!ctx.editable || drawn === null) return drawn;
  const start = node.position?.start.offset;
  const end = node.position?.end.offset;
  if (start === undefined || end === undefined) return drawn;
  return (
    <div className="kvd-edit-code" data-src={sourceRange(ctx, start, end)} data-edit={node.lang === "figure" ? "figure" : "code"}>
      {drawn}
    </div>
  );
}
