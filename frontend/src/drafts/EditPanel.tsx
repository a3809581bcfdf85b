// The edit panel of an element of the preview: a formula, a reference, a
// link, a block (with its Lean linker), fenced code or a figure. It works on
// the element's source text only; Apply hands the new text to the editor.

import { type ReactNode, useMemo, useState } from "react";
import { type LabelRecord, readFenceAttributes, setBlockAttribute, setFenceAttribute } from "../lesson";
import { TexView } from "../tex";
import { FigureEditor } from "../figure-pages";
import { texCompletion } from "../scratchpad";
import { useEscape } from "../shell/escape";
import {
  codeTitle, readFence, readFormula, readLink, readReference, writeFence, writeFormula, writeLink, writeReference,
} from "./edits";
import { type LeanHit, searchMathlib } from "./references";
import { PanelEditor } from "./PanelEditor";
import { errorText } from "./words";

export type EditKind = "math" | "ref" | "link" | "block" | "code" | "figure";

const WORDS: Readonly<Record<EditKind, { name: string; head: string }>> = {
  math: { name: "formula", head: "Formula" },
  ref: { name: "reference", head: "Reference" },
  link: { name: "link", head: "Link" },
  block: { name: "block", head: "Block" },
  code: { name: "code", head: "Code" },
  figure: { name: "figure", head: "Figure" },
};

/** The word for an element's kind on its pencil button ("" for blocks). */
export function pencilWord(kind: string): string {
  return kind === "block" || !(kind in WORDS) ? "" : WORDS[kind as EditKind].name;
}

export interface EditPanelProps {
  readonly kind: EditKind;
  /** The element's source. */
  readonly slice: string;
  /** The labels a reference may name: those of the preview's reading, which the panel edits. */
  readonly labels: ReadonlyMap<string, LabelRecord>;
  readonly showSource: boolean;
  readonly onShowSource: () => void;
  readonly onApply: (text: string) => void;
  readonly onCancel: () => void;
}

export function EditPanel(props: EditPanelProps) {
  const { kind, slice, onApply, onCancel, showSource, onShowSource } = props;
  const [written, setWritten] = useState(slice);
  const changed = written !== slice;
  useEscape((event) => {
    // An editor inside the panel may take Escape for itself (closing its completion list).
    if (!event.defaultPrevented) onCancel();
  });

  let body: ReactNode;
  switch (kind) {
    case "math":
      body = <FormulaFields slice={slice} onWritten={setWritten} />;
      break;
    case "ref":
      body = <ReferenceFields slice={slice} labels={props.labels} onWritten={setWritten} />;
      break;
    case "link":
      body = <LinkFields slice={slice} onWritten={setWritten} />;
      break;
    case "block":
      body = <BlockFields slice={slice} onWritten={setWritten} />;
      break;
    case "code":
      body = <CodeFields slice={slice} onWritten={setWritten} />;
      break;
    case "figure":
      body = <FigureFields slice={slice} onWritten={setWritten} />;
      break;
  }

  return (
    <div className="edit-panel" role="dialog" aria-label={`Edit this ${WORDS[kind].name}`}>
      <h3>{WORDS[kind].head}</h3>
      {showSource && (
        <button type="button" className="link-button" onClick={onShowSource}>
          Show this in the source
        </button>
      )}
      {body}
      <div className="edit-panel-actions">
        <button type="button" data-tip="Put it in the source" disabled={!changed} onClick={() => onApply(written)}>
          Apply
        </button>
        <button type="button" data-tip="Leave it as it was" onClick={onCancel}>
          Cancel
        </button>
      </div>
      <p className="edit-panel-note">Apply puts it in the source; Undo takes it back. Save keeps it.</p>
    </div>
  );
}

interface FieldsProps {
  readonly slice: string;
  readonly onWritten: (text: string) => void;
}

function FormulaFields({ slice, onWritten }: FieldsProps) {
  const [tex, setTex] = useState(() => readFormula(slice));
  const display = slice.trimStart().startsWith("$$");
  return (
    <>
      <PanelEditor
        value={tex}
        lang="tex"
        label="TeX"
        completion={texCompletion}
        onChange={(next) => {
          setTex(next);
          onWritten(writeFormula(slice, next));
        }}
      />
      <div className="edit-panel-preview">
        <TexView source={tex} display={display} />
      </div>
    </>
  );
}

function ReferenceFields({ slice, labels: named, onWritten }: FieldsProps & { labels: ReadonlyMap<string, LabelRecord> }) {
  const current = readReference(slice);
  const labels = useMemo(() => [...named.values()], [named]);
  const [id, setId] = useState(current);
  const known = labels.some((label) => label.id === current);
  return (
    <label className="edit-panel-field">
      Refers to{" "}
      <select
        value={id}
        onChange={(event) => {
          setId(event.target.value);
          onWritten(writeReference(slice, event.target.value));
        }}
      >
        {!known && <option value={current}>{current} (nothing has this label)</option>}
        {labels.map((label) => (
          <option key={label.id} value={label.id}>
            {label.text}
            {label.title ? ` (${label.title})` : ""}: {label.id}
          </option>
        ))}
      </select>
    </label>
  );
}

function LinkFields({ slice, onWritten }: FieldsProps) {
  const [value, setValue] = useState(() => readLink(slice));
  const update = (next: { text: string; address: string }) => {
    setValue(next);
    onWritten(writeLink(next));
  };
  return (
    <>
      <label className="edit-panel-field">
        Text <input value={value.text} onChange={(event) => update({ ...value, text: event.target.value })} />
      </label>
      <label className="edit-panel-field">
        Address <input value={value.address} onChange={(event) => update({ ...value, address: event.target.value })} />
      </label>
    </>
  );
}

const LINKABLE = /^:{3,}[ \t]*(theorem|lemma|proposition|corollary|definition|example)\b/;

/** The `lean` and `module` attributes of a block's first line. */
function leanLink(block: string): { lean: string | null; module: string | null } {
  const first = block.split(/\r?\n/, 1)[0] ?? "";
  const attrs = /\{(.*)\}[ \t]*$/.exec(first)?.[1] ?? "";
  const value = (name: string) => new RegExp(`(?:^|\\s)${name}=(?:"([^"]*)"|'([^']*)'|([^\\s"']+))`).exec(attrs);
  const read = (name: string) => {
    const m = value(name);
    return m ? (m[1] ?? m[2] ?? m[3] ?? null) : null;
  };
  return { lean: read("lean"), module: read("module") };
}

function BlockFields({ slice, onWritten }: FieldsProps) {
  const [text, setText] = useState(slice);
  const update = (next: string) => {
    setText(next);
    onWritten(next);
  };
  return (
    <>
      <PanelEditor value={text} onChange={update} lang="markdown" label="The block's Markdown" />
      {LINKABLE.test(text) && <LeanLinker block={text} onBlock={update} />}
    </>
  );
}

type Search = { state: "idle" } | { state: "searching" } | { state: "not-ready" } | { state: "failed"; error: string } | { state: "hits"; hits: LeanHit[] };

export function LeanLinker({ block, onBlock }: { block: string; onBlock: (text: string) => void }) {
  const link = leanLink(block);
  const [query, setQuery] = useState("");
  const [search, setSearch] = useState<Search>({ state: "idle" });
  const run = async () => {
    if (query.trim() === "") return;
    setSearch({ state: "searching" });
    try {
      const answer = await searchMathlib(query.trim(), 12);
      setSearch(answer.ready ? { state: "hits", hits: answer.hits } : { state: "not-ready" });
    } catch (error) {
      setSearch({ state: "failed", error: errorText(error) });
    }
  };
  return (
    <div className="lean-linker">
      <p>
        Lean link: <code>{link.lean ?? "none"}</code>
        {link.module && (
          <>
            {" in "}
            <code>{link.module}</code>
          </>
        )}
        {link.lean && (
          <>
            {" "}
            <button type="button" className="link-button" onClick={() => onBlock(setBlockAttribute(setBlockAttribute(block, "lean", null), "module", null))}>
              remove
            </button>
          </>
        )}
      </p>
      <input
        type="search"
        value={query}
        placeholder="Search Mathlib for the declaration, e.g. mean value"
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") void run();
        }}
      />
      {search.state === "searching" && <p>Searching Mathlib…</p>}
      {search.state === "not-ready" && <p>The Mathlib index is still being built; try again in a minute.</p>}
      {search.state === "failed" && <p className="draft-bad">{search.error}</p>}
      {search.state === "hits" && (
        <ul className="lean-hits">
          {search.hits.map((hit) => (
            <li key={`${hit.module}.${hit.name}`}>
              <button type="button" onClick={() => onBlock(setBlockAttribute(setBlockAttribute(block, "lean", hit.name), "module", hit.module))}>
                {hit.name}
              </button>{" "}
              {hit.kind}, {hit.module}
              {hit.doc ? `: ${hit.doc.slice(0, 120)}` : ""}
            </li>
          ))}
        </ul>
      )}
      <p className="edit-panel-note">
        A link shows Lean's own statement beside the block, once the draft is in a pack. In a draft it is checked in the sandbox only.
      </p>
    </div>
  );
}

function CodeFields({ slice, onWritten }: FieldsProps) {
  const fence = useMemo(() => readFence(slice), [slice]);
  const [code, setCode] = useState(fence ? fence.code : slice);
  return (
    <>
      <p className="edit-panel-title">{fence ? codeTitle(fence.lang) : "Markdown"}</p>
      <PanelEditor
        value={code}
        lang={fence?.lang ?? "markdown"}
        label={fence ? codeTitle(fence.lang) : "Markdown"}
        onChange={(next) => {
          setCode(next);
          onWritten(fence ? writeFence(slice, next) : next);
        }}
      />
    </>
  );
}

function FigureFields({ slice, onWritten }: FieldsProps) {
  const fence = useMemo(() => readFence(slice), [slice]);
  const [opening, setOpening] = useState(fence?.opening ?? "");
  const [code, setCode] = useState(fence?.code ?? slice);
  const attrs = useMemo(() => readFenceAttributes(opening).attrs, [opening]);
  if (!fence) return <CodeFields slice={slice} onWritten={onWritten} />;
  const write = (nextOpening: string, nextCode: string) => {
    const written = writeFence(slice, nextCode);
    const firstBreak = written.indexOf("\n");
    onWritten(nextOpening === fence.opening ? written : nextOpening + written.slice(firstBreak < 0 ? written.length : firstBreak));
  };
  return (
    <FigureEditor
      code={code}
      attrs={attrs}
      onCode={(next) => {
        setCode(next);
        write(opening, next);
      }}
      onAttr={(name, value) => {
        const next = setFenceAttribute(opening, name, value ?? "");
        setOpening(next);
        write(next, code);
      }}
    />
  );
}
