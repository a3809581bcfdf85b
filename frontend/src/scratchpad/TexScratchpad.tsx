import { autocompletion, closeBrackets, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { EditorView, keymap, placeholder } from "@codemirror/view";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { IconButton } from "../shell/icons";
import { glyphsInPlace, renderTex } from "../tex";
import { texAdvice } from "./advice";
import { insertTemplate, texCompletion } from "./completion";
import { EXAMPLES } from "./examples";
import { flattenGroups, oneShape } from "./glyphs";
import { paletteTiles } from "./palette";
import { GROUPS, type Group, TEMPLATES, type TexTemplate, tileLabel } from "./templates";
import { texHighlighting } from "./tex-highlight";
import "./scratchpad.css";

const COPIED_MS = 1500;
const PLACEHOLDER = "Type a formula: x^2 + 1, or a backslash and a word: \\integral, \\union, \\fraction…";

/** A formula's typesetting; `drawing` is the element made from its SVG (see `drawingOf`). */
type Preview = { readonly drawing: Element | null; readonly tex: string; readonly error: string | null; readonly settled: boolean };

/**
 * The last formula typeset without error. The panel starts on the same
 * example each time it is opened, so a panel opened again shows its preview
 * in its first frame instead of one frame after it.
 */
let lastPreview: Preview | null = null;

/**
 * The element a drawing's SVG makes, with its glyphs in place and its shapes
 * joined into one where it can be: each element of a drawing is styled, laid
 * out and painted on its own, and the opening panel shows some thirty.
 */
function drawingOf(svg: string): Element | null {
  const template = document.createElement("template");
  template.innerHTML = glyphsInPlace(svg);
  const drawing = template.content.firstElementChild;
  if (drawing) {
    flattenGroups(drawing);
    oneShape(drawing);
  }
  return drawing;
}

/** Puts `drawing` in the element it returns a ref for; a drawing on show elsewhere is copied. */
function useDrawingIn<T extends Element>(drawing: Element | null | undefined) {
  const host = useRef<T>(null);
  useLayoutEffect(() => {
    if (!drawing || !host.current) return;
    host.current.replaceChildren(drawing.isConnected ? drawing.cloneNode(true) : drawing);
  }, [drawing]);
  return host;
}

/** The formula's typesetting: the last one that worked stays on show, with the current error beside it. */
function usePreview(formula: string): Preview {
  const [preview, setPreview] = useState<Preview>(() =>
    lastPreview !== null && lastPreview.tex === formula ? lastPreview : { drawing: null, tex: "", error: null, settled: false },
  );
  useEffect(() => {
    if (!formula.trim()) {
      setPreview((p) => ({ ...p, error: null, settled: true }));
      return;
    }
    let current = true;
    void renderTex(formula, true).then(
      (result) => {
        // The panel opened again on the formula it showed gets the preview
        // it already drew, and React renders nothing more before its frame.
        if (result.ok && lastPreview?.tex !== formula) {
          lastPreview = { drawing: drawingOf(result.svg), tex: formula, error: null, settled: true };
        }
        if (!current) return;
        setPreview((p) => (result.ok ? lastPreview! : { ...p, error: result.error, settled: true }));
      },
      (error: unknown) => current && setPreview((p) => ({ ...p, error: String(error), settled: true })),
    );
    return () => {
      current = false;
    };
  }, [formula]);
  return preview;
}

/**
 * The tiles' drawings typeset so far, by TeX, each kept as the element made
 * from it (null when the TeX failed): a palette shown again moves them back
 * in place in its first frame instead of typesetting and parsing them anew.
 * At most one per template.
 */
const tileDrawings = new Map<string, Element | null>();

/** A tile's drawn TeX, hidden from assistive technology: its source in grey until typeset, the source again should it fail. */
function TileLook({ look }: { look: string }) {
  const known = tileDrawings.get(look);
  const host = useDrawingIn<HTMLSpanElement>(known);
  const [, setDrawn] = useState(0);
  useEffect(() => {
    if (known !== undefined) return;
    let current = true;
    void renderTex(look).then((result) => {
      tileDrawings.set(look, result.ok ? drawingOf(result.svg) : null);
      if (current) setDrawn((n) => n + 1);
    });
    return () => {
      current = false;
    };
  }, [look, known]);
  if (known) return <span aria-hidden="true" className="tex" ref={host} />;
  return (
    <span aria-hidden="true">
      <span className={known === undefined ? "tex pending" : "tex tex-error"}>{look}</span>
    </span>
  );
}

/** The preview's drawing, named by its TeX. */
function Formula({ drawing, tex }: { drawing: Element; tex: string }) {
  const host = useDrawingIn<HTMLSpanElement>(drawing);
  return (
    <div className="scratch-formula" role="img" aria-label={tex}>
      <span aria-hidden="true" ref={host} />
    </div>
  );
}

function Tile({ entry, onPick }: { entry: TexTemplate; onPick: (entry: TexTemplate) => void }) {
  const label = tileLabel(entry);
  const glyph = entry.glyph !== undefined && [...entry.glyph].length <= 4 ? entry.glyph : null;
  return (
    <button type="button" className="scratch-tile" aria-label={label} data-tip={label} onClick={() => onPick(entry)}>
      {glyph ?? <TileLook look={entry.look} />}
    </button>
  );
}

/** The editor's state on the first example, with an empty history; its changes of text go to `listener`. */
function editorState(listener: { current: ((formula: string) => void) | null }): EditorState {
  return EditorState.create({
    doc: EXAMPLES[0]!.tex,
    extensions: [
      texHighlighting,
      history(),
      closeBrackets(),
      autocompletion({ override: [texCompletion] }),
      keymap.of([...completionKeymap, ...defaultKeymap, ...historyKeymap]),
      placeholder(PLACEHOLDER),
      EditorView.lineWrapping,
      EditorView.contentAttributes.of({ "aria-label": "TeX formula", spellcheck: "false" }),
      EditorView.updateListener.of((update) => {
        if (update.docChanged) listener.current?.(update.state.doc.toString());
      }),
    ],
  });
}

/**
 * The panel's editor, kept while the panel is hidden: hiding unmounts the
 * panel, and making an editor was most of the work of opening it again.
 * `made` is the state it was given; one used since gets a new state (the
 * first example, an empty history) when the panel opens again, as a new
 * editor would have.
 */
let kept: { view: EditorView; made: EditorState; listener: { current: ((formula: string) => void) | null }; inUse: boolean } | null =
  null;

/**
 * An editor on the first example for a panel opening, not in a document, its
 * changes of text going to `onFormula` until `release`. The kept one when it
 * is free; a panel shown twice at once makes its own for the second.
 */
function takeEditor(onFormula: (formula: string) => void): { view: EditorView; release: () => void } {
  if (kept === null) {
    const listener = { current: null };
    const made = editorState(listener);
    kept = { view: new EditorView({ state: made }), made, listener, inUse: false };
  }
  const editor = kept;
  if (editor.inUse) {
    const listener = { current: onFormula };
    const view = new EditorView({ state: editorState(listener) });
    return { view, release: () => view.destroy() };
  }
  if (editor.view.state !== editor.made) {
    editor.made = editorState(editor.listener);
    editor.view.setState(editor.made);
  }
  editor.inUse = true;
  editor.listener.current = onFormula;
  return {
    view: editor.view,
    release: () => {
      editor.listener.current = null;
      editor.inUse = false;
      editor.view.dom.remove();
    },
  };
}

/** The TeX scratchpad: type a formula, see it typeset, find commands by name, copy the TeX. */
export function TexScratchpad() {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const [formula, setFormula] = useState(EXAMPLES[0]!.tex);
  const [copied, setCopied] = useState(false);
  const [search, setSearch] = useState("");
  const [group, setGroup] = useState<Group>("Structures");
  const preview = usePreview(formula);

  useEffect(() => {
    const editor = takeEditor(setFormula);
    host.current!.append(editor.view.dom);
    view.current = editor.view;
    editor.view.requestMeasure();
    editor.view.focus();
    return () => {
      view.current = null;
      editor.release();
    };
  }, []);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const replace = (tex: string) => {
    const editor = view.current;
    if (!editor) return;
    editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: tex }, selection: { anchor: tex.length } });
    editor.focus();
  };
  const pick = (entry: TexTemplate) => {
    const editor = view.current;
    if (!editor) return;
    const { from, to } = editor.state.selection.main;
    insertTemplate(editor, entry, from, to);
  };
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(formula);
      setCopied(true);
    } catch {
      // A refused clipboard leaves the button as it was.
    }
  };

  const tiles = useMemo(
    () => (search.trim() ? paletteTiles(search.trim()) : TEMPLATES.filter((entry) => entry.group === group)),
    [search, group],
  );
  const blank = !formula.trim();
  const failing = !blank && preview.error !== null;

  return (
    // Settled once the first formula's typesetting has answered.
    <div className="scratch" data-settled={preview.settled ? "true" : undefined}>
      <div className="scratch-bar">
        <select
          aria-label="Start from an example…"
          value=""
          onChange={(event) => {
            const example = EXAMPLES[Number(event.target.value)];
            if (example) replace(example.tex);
          }}
        >
          <option value="" disabled>
            Start from an example…
          </option>
          {EXAMPLES.map((example, i) => (
            <option key={example.label} value={i}>
              {example.label}
            </option>
          ))}
        </select>
        <span className="scratch-spacer" />
        <IconButton
          icon={copied ? "check" : "copy"}
          text={copied ? "Copied" : "Copy"}
          label="Copy the TeX"
          disabled={blank}
          onClick={() => void copy()}
        />
        <IconButton icon="clear" label="Clear the formula" disabled={formula === ""} onClick={() => replace("")} />
      </div>
      <div className="scratch-editor" ref={host} />
      <div className={failing ? "scratch-preview stale" : "scratch-preview"}>
        {blank ? (
          <p className="scratch-empty">The formula appears here.</p>
        ) : (
          preview.drawing !== null && <Formula drawing={preview.drawing} tex={preview.tex} />
        )}
      </div>
      {failing && (
        <p className="scratch-advice" role="status">
          {texAdvice(preview.error!)}
        </p>
      )}
      <div className="scratch-palette">
        <input
          type="search"
          className="scratch-search"
          aria-label="Find a symbol or command"
          placeholder="Find a symbol: integral, union, arrow, ≤, alpha…"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && tiles[0]) {
              event.preventDefault();
              pick(tiles[0]);
            }
          }}
        />
        {!search.trim() && (
          <div className="scratch-tabs" role="tablist" aria-label="Groups">
            {GROUPS.map((name) => (
              <button key={name} type="button" role="tab" aria-selected={name === group} onClick={() => setGroup(name)}>
                {name}
              </button>
            ))}
          </div>
        )}
        {tiles.length > 0 ? (
          <div className="scratch-tiles">
            {tiles.map((entry) => (
              <Tile key={entry.label} entry={entry} onPick={pick} />
            ))}
          </div>
        ) : (
          <p className="scratch-nothing">Nothing by that name. Try a word for what it is: “sum”, “arrow”, “subset”.</p>
        )}
        <p className="scratch-hint">
          Click a symbol to put it in at the cursor; Tab moves between its □ fields. Hover for its name and spelling.
        </p>
      </div>
    </div>
  );
}
