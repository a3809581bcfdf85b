// Asking the model for a figure: the describe form, and the panel that shows
// what it wrote, checked again on every edit, to copy, keep or open.

import { createContext, useContext, useMemo, useState } from "react";
import {
  askModel,
  type AskModel,
  checkFigure,
  keepModelFigure,
  makeFigure,
  type MakerResult,
  searchScenarios,
} from "../figure-library";
import { FigureView } from "../figure-view";
import { checkSummary, resultFence, resultNote } from "./filter";
import { CopyFence, openInFigureEditor } from "./parts";

/** The model the figure pages ask and the name they give it. */
export interface Maker {
  readonly ask: AskModel;
  readonly model: string;
}

/** The model's name when the model settings name none. */
export const SOME_MODEL = "your model";

export const MakerContext = createContext<Maker>({ ask: askModel, model: SOME_MODEL });

const MAX_FINDINGS = 8;
const MAX_ROWS = 24;

/** The base a request starts from without one given: the best-ranked scenario, built with its declared defaults. */
function closestScenario(request: string): { text: string; id: string } | undefined {
  const scenario = searchScenarios(request)[0];
  if (scenario === undefined) return undefined;
  try {
    return { text: scenario.build(Object.fromEntries(scenario.params.map((p) => [p.name, p.default]))), id: scenario.id };
  } catch {
    // Defaults always draw in the library; should one not, the model writes from scratch.
    return undefined;
  }
}

interface Made {
  readonly request: string;
  readonly baseId?: string;
  readonly result: MakerResult;
}

export function DescribeForm({ base, baseId, placeholder }: { base?: string; baseId?: string; placeholder: string }) {
  const maker = useContext(MakerContext);
  const [request, setRequest] = useState("");
  const [working, setWorking] = useState(false);
  const [progress, setProgress] = useState("");
  const [error, setError] = useState("");
  const [made, setMade] = useState<Made | null>(null);
  const build = async () => {
    const asked = request.trim();
    setWorking(true);
    setError("");
    setProgress("");
    const start = base !== undefined ? { text: base, id: baseId } : closestScenario(asked);
    try {
      const result = await makeFigure(asked, start?.text, setProgress, maker.ask);
      setMade({ request: asked, ...(start?.id ? { baseId: start.id } : {}), result });
      setProgress("");
    } catch (err) {
      setError(err instanceof Error ? err.message : String(err));
    } finally {
      setWorking(false);
    }
  };
  return (
    <div className="figure-describe">
      <textarea rows={2} placeholder={placeholder} value={request} onChange={(e) => setRequest(e.target.value)} />
      <button type="button" disabled={working || request.trim() === ""} onClick={() => void build()}>
        {working ? "Working…" : "Build it"}
      </button>
      {progress && <p className="figure-progress">{progress}</p>}
      {error && (
        <p className="figure-error" role="alert">
          {error}
        </p>
      )}
      {made && <ResultPanel key={made.result.dsl + made.request} made={made} model={maker.model} />}
    </div>
  );
}

function ResultPanel({ made, model }: { made: Made; model: string }) {
  const [text, setText] = useState(made.result.dsl);
  const [kept, setKept] = useState(false);
  const problems = useMemo(() => (text === made.result.dsl ? made.result.problems : checkFigure(text)), [text, made]);
  const keep = async () => {
    await keepModelFigure({ request: made.request, dsl: text, model, ...(made.baseId ? { base: made.baseId } : {}) });
    setKept(true);
  };
  return (
    <div className="figure-result">
      <p className="figure-note">{resultNote(model, made.baseId, made.result.repairs)}</p>
      <p className="figure-check">{checkSummary(problems)}</p>
      {problems.length > 0 && (
        <ul className="figure-findings">
          {problems.slice(0, MAX_FINDINGS).map((p, i) => (
            <li key={i}>{p}</li>
          ))}
        </ul>
      )}
      <FigureView source={text} finished />
      <textarea
        className="figure-text"
        rows={Math.min(text.split("\n").length + 1, MAX_ROWS)}
        value={text}
        spellCheck={false}
        onChange={(e) => setText(e.target.value)}
      />
      <div className="figure-actions">
        <CopyFence fence={resultFence(text)} />
        <button type="button" disabled={kept} onClick={() => void keep()}>
          {kept ? "Kept in Your figures" : "Keep in Your figures"}
        </button>
        <button type="button" onClick={() => void openInFigureEditor({ title: made.request, code: text, attrs: {} })}>
          Open in the figure editor
        </button>
      </div>
    </div>
  );
}
