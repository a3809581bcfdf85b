// The figure editor: the live figure, a scenario's option form, the code
// with completion and error marks, ready-made lines, and tables of the
// figure's sliders and objects that rewrite its lines.

import { useCallback, useMemo, useRef, useState } from "react";
import { type ObjectItem, parseFigure, type SliderItem } from "../figure-language";
import { scenarioById, THEME_COLOURS } from "../figure-library";
import { FigureView, sliderGroup } from "../figure-view";
import { CodeEditor } from "./CodeEditor";
import { fenceFigure, useSettled } from "./parts";
import {
  keepSliderPositions,
  LINE_FLAGS,
  readLineStyles,
  rewriteLine,
  setColour,
  setLabel,
  setSliderLine,
  toggleStyle,
} from "./rewrites";

const TABLE_PAUSE_MS = 300;

export interface FigureEditorProps {
  readonly code: string;
  readonly attrs: Readonly<Record<string, string>>;
  readonly onCode: (code: string) => void;
  /** An absent value removes the attribute. */
  readonly onAttr: (name: string, value: string | undefined) => void;
}

/** The ready-made lines of the Add menu, each put after the code on new lines. */
export const figureSnippets: readonly { readonly label: string; readonly lines: readonly string[] }[] = [
  { label: "Point you can drag", lines: ["px = slider(1, -2, 2)", "py = slider(1, -2, 2) hidden", 'P = point(px, py) drag label="$P$"'] },
  { label: "Slider", lines: ["k = slider(1, 0, 3)"] },
  { label: "Function and its graph", lines: ["g(x) = x^2 / 2", "graph g secondary"] },
  { label: "Segment", lines: ["P1 = point(-1, 0)", "P2 = point(1, 1)", "segment(P1, P2)"] },
  { label: "Circle", lines: ["C = point(0, 0)", "circle(C, 1) dashed"] },
  { label: "Vector", lines: ["V0 = point(0, 0)", "V1 = point(1, 1)", "vector(V0, V1) accent"] },
  { label: "Text", lines: ['text(0, 1, "$x$")'] },
  { label: "Parametric curve", lines: ["c(t) = point(cos(3 * t), sin(2 * t))", "graph(c, 0, tau) purple"] },
];

/** The code with ready-made lines put after it. */
export function withSnippet(code: string, lines: readonly string[]): string {
  const body = code.replace(/\s+$/, "");
  return body === "" ? lines.join("\n") : `${body}\n${lines.join("\n")}`;
}

/** The sliders and marks written on lines of their own (step sliders left out). */
function tablesOf(code: string): { sliders: SliderItem[]; objects: ObjectItem[] } {
  try {
    const { ir } = parseFigure(code);
    return {
      sliders: ir.items.filter((i): i is SliderItem => i.type === "slider" && i.of === undefined),
      objects: ir.items.filter((i): i is ObjectItem => i.type === "object"),
    };
  } catch {
    return { sliders: [], objects: [] };
  }
}

export function FigureEditor({ code, attrs, onCode, onAttr }: FigureEditorProps) {
  const group = useMemo(() => `kvd-edit-${Math.random().toString(36).slice(2)}`, []);
  const scenario = attrs.scenario !== undefined ? scenarioById(attrs.scenario) : undefined;
  const isScenario = attrs.scenario !== undefined;
  const made = useMemo(() => fenceFigure(code, attrs), [code, attrs]);
  // The tables are read again once typing pauses; a rewrite from a table
  // changes the code at once, and the tables follow it.
  const tableCode = useSettled(code, TABLE_PAUSE_MS);
  const { sliders, objects } = useMemo(() => (isScenario ? { sliders: [], objects: [] } : tablesOf(tableCode)), [tableCode, isScenario]);
  const [snippet, setSnippet] = useState("");

  // Line numbers come from the tables' reading; while the code has moved on
  // since, a rewrite could land on another line, so it waits for the tables.
  const current = tableCode === code;
  const keepPosition = () => current && onCode(keepSliderPositions(code, sliders, sliderGroup(group).values));
  // The tables are not drawn again on every key: they show the code they
  // were read from, or at once the code a rewrite from them made. A rewrite
  // works on the code as it is when it is made.
  const rewritten = useRef<string | undefined>(undefined);
  const rewriteNow = useRef<Rewrite>(() => {});
  rewriteNow.current = (line, edit) => {
    if (!current) return;
    const next = rewriteLine(code, line, edit);
    if (next === code) return;
    rewritten.current = next;
    onCode(next);
  };
  const rewrite = useCallback<Rewrite>((line, edit) => rewriteNow.current(line, edit), []);
  const styledCode = code === rewritten.current ? code : tableCode;
  const tables = useMemo(
    () => (
      <>
        {sliders.length > 0 && <SliderTable sliders={sliders} rewrite={rewrite} />}
        {objects.length > 0 && <ObjectTable objects={objects} code={styledCode} rewrite={rewrite} />}
      </>
    ),
    [sliders, objects, styledCode, rewrite],
  );

  return (
    <div className="figure-editor">
      {"source" in made ? (
        <FigureView source={made.source} caption={attrs.caption} group={group} />
      ) : (
        <p className="figure-error" role="alert">
          {made.error}
        </p>
      )}
      {!isScenario && sliders.length > 0 && (
        <button type="button" title="Write the sliders' current values into the code as their starting values" onClick={keepPosition}>
          Keep this position
        </button>
      )}
      {scenario && (
        <fieldset className="figure-scenario-form">
          <legend>
            {scenario.title}: its parameters (<code>scenario={scenario.id}</code>)
          </legend>
          {scenario.params.map((p) => {
            const held = attrs[p.name] ?? String(p.default);
            return (
              <label key={p.name} className="figure-option" title={p.doc}>
                <span className="figure-option-name">{p.name}</span>
                {p.type === "choice" ? (
                  <select value={held} onChange={(e) => onAttr(p.name, e.target.value)}>
                    {(p.choices ?? []).map((c) => (
                      <option key={c}>{c}</option>
                    ))}
                  </select>
                ) : (
                  <input
                    type="text"
                    defaultValue={held}
                    key={held}
                    onBlur={(e) => onAttr(p.name, e.target.value === String(p.default) ? undefined : e.target.value)}
                  />
                )}
                <span className="figure-option-doc">{p.doc}</span>
              </label>
            );
          })}
        </fieldset>
      )}
      <h3>{isScenario ? "Lines added after the scenario" : "Its code"}</h3>
      <CodeEditor value={code} onChange={onCode} marks={!isScenario} />
      <label className="figure-add">
        Add{" "}
        <select
          value={snippet}
          onChange={(e) => {
            const chosen = figureSnippets.find((s) => s.label === e.target.value);
            if (chosen) onCode(withSnippet(code, chosen.lines));
            setSnippet("");
          }}
        >
          <option value="">an object…</option>
          {figureSnippets.map((s) => (
            <option key={s.label}>{s.label}</option>
          ))}
        </select>
      </label>
      {tables}
    </div>
  );
}

type Rewrite = (line: number, edit: (text: string) => string) => void;

function SliderTable({ sliders, rewrite }: { sliders: readonly SliderItem[]; rewrite: Rewrite }) {
  const set = (s: SliderItem, column: "value" | "min" | "max" | "step", text: string) => {
    const trimmed = text.trim();
    if (trimmed === "") {
      if (column === "step" && s.step !== undefined) {
        rewrite(s.line, (line) => setSliderLine(line, { value: s.value, min: s.min, max: s.max }));
      }
      return;
    }
    const n = Number(trimmed);
    if (!Number.isFinite(n) || n === s[column]) return;
    const next = { value: s.value, min: s.min, max: s.max, ...(s.step !== undefined ? { step: s.step } : {}), [column]: n };
    rewrite(s.line, (line) => setSliderLine(line, next));
  };
  return (
    <table className="figure-sliders">
      <caption>Sliders</caption>
      <thead>
        <tr>
          <th>name</th>
          <th>start</th>
          <th>min</th>
          <th>max</th>
          <th>step</th>
        </tr>
      </thead>
      <tbody>
        {sliders.map((s) => (
          <tr key={`${s.name}:${s.line}`}>
            <td>{s.name}</td>
            {(["value", "min", "max", "step"] as const).map((column) => (
              <td key={column}>
                <input
                  type="number"
                  aria-label={`${s.name} ${column === "value" ? "start" : column}`}
                  defaultValue={s[column] === undefined ? "" : String(s[column])}
                  key={String(s[column])}
                  onBlur={(e) => set(s, column, e.target.value)}
                />
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function ObjectTable({ objects, code, rewrite }: { objects: readonly ObjectItem[]; code: string; rewrite: Rewrite }) {
  const lines = code.split("\n");
  return (
    <table className="figure-objects">
      <caption>Objects</caption>
      <tbody>
        {objects.map((o) => {
          const styles = readLineStyles(lines[o.line - 1] ?? "");
          return (
            <tr key={o.line} title={`line ${o.line}`}>
              <td>
                {o.kind}
                {o.name ? ` ${o.name}` : ""}
              </td>
              <td>
                <select aria-label="colour" value={styles.colour} onChange={(e) => rewrite(o.line, (l) => setColour(l, e.target.value))}>
                  <option value="">default colour</option>
                  {THEME_COLOURS.map((c) => (
                    <option key={c}>{c}</option>
                  ))}
                </select>
              </td>
              {LINE_FLAGS.map((flag) => (
                <td key={flag}>
                  <label>
                    <input type="checkbox" checked={styles.flags.has(flag)} onChange={(e) => rewrite(o.line, (l) => toggleStyle(l, flag, e.target.checked))} />{" "}
                    {flag}
                  </label>
                </td>
              ))}
              <td>
                <input
                  type="text"
                  placeholder="label, e.g. $A$"
                  defaultValue={styles.label}
                  key={styles.label}
                  onBlur={(e) => {
                    if (e.target.value !== styles.label) rewrite(o.line, (l) => setLabel(l, e.target.value));
                  }}
                />
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
