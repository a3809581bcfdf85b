// The figure library page: the library's scenarios and Your figures, filtered
// by field, level, topic and search words, each tried with its options,
// copied as a fence, varied by the model or opened in the figure editor.

import { useMemo, useState, useSyncExternalStore } from "react";
import {
  deleteFigure,
  figureFence,
  figureFromFence,
  FigureLibrary,
  figureProvenance,
  figuresSnapshot,
  figureTitle,
  normaliseScenarioParams,
  type FigureRecord,
  type Scenario,
  scenarioById,
  type ScenarioParam,
  sliderGroupOf,
  subscribeFigures,
} from "../figure-library";
import { FigureView } from "../figure-view";
import { askBox } from "../shell/frame";
import { DescribeForm } from "./Describe";
import {
  type CardValues,
  type Choice,
  countLine,
  defaultValues,
  fieldChoices,
  type Filters,
  givenValues,
  levelChoices,
  NO_FILTERS,
  scenarioAttrs,
  scenarioFence,
  shownKept,
  shownScenarios,
  topicChoices,
} from "./filter";
import { CopyFence, FiguresFileProblem, NearView, openInFigureEditor } from "./parts";
import "./figure-pages.css";

const SCENARIO_FIGURE_PX = 360;
const KEPT_CARD_PX = 320;
export const DELETE_KEPT = "Delete this figure from Your figures?";

export function FigureLibraryPage({ focus }: { focus: string | null }) {
  const focused = focus === null ? undefined : scenarioById(focus);
  return (
    <section className="figure-pages figure-library" data-page="figure-library">
      {focused ? <FocusedScenario scenario={focused} /> : <WholeLibrary />}
    </section>
  );
}

function FocusedScenario({ scenario }: { scenario: Scenario }) {
  return (
    <>
      <nav className="figure-nav">
        <a href="#/figures">← The figure library</a>
      </nav>
      <ScenarioCard scenario={scenario} open />
    </>
  );
}

function ChoiceRow({ label, choices, chosen, choose }: { label: string; choices: Choice[]; chosen: string; choose: (v: string) => void }) {
  return (
    <div className="figure-choices" role="group" aria-label={label}>
      {choices.map((c) => (
        <button key={c.value} type="button" aria-pressed={c.value === chosen} onClick={() => choose(c.value)}>
          {c.label}
          {c.count !== undefined && <span className="figure-count">{c.count}</span>}
        </button>
      ))}
    </div>
  );
}

function WholeLibrary() {
  const kept = useSyncExternalStore(subscribeFigures, figuresSnapshot, figuresSnapshot);
  const [filters, setFilters] = useState<Filters>(NO_FILTERS);
  const scenarios = useMemo(() => shownScenarios(filters), [filters]);
  const keptShown = useMemo(() => shownKept(filters, kept), [filters, kept]);
  const fields = useMemo(() => fieldChoices(), []);
  const topics = useMemo(() => topicChoices(filters, kept), [filters, kept]);
  const change = (next: Partial<Filters>) => setFilters((f) => ({ ...f, ...next }));
  return (
    <>
      <header className="figure-head">
        <h1>Figure library</h1>
        <p>{FigureLibrary.length} figures, ready to use.</p>
        <p>Open one to try its options, then copy it into a lesson.</p>
        <p>Or ask the assistant to make one, or change one.</p>
        <p className="figure-links">
          <a href="#/figures/make">Make a figure</a> <a href="#/figures/guide">How to make figures</a>
        </p>
      </header>
      <div className="figure-filters">
        <input
          type="search"
          className="figure-search"
          placeholder="Search the figures: “Fourier”, “orbit”, “heap”…"
          value={filters.search}
          onChange={(e) => change({ search: e.target.value })}
        />
        <ChoiceRow label="Field" choices={fields} chosen={filters.field} choose={(field) => change({ field, topic: "all" })} />
        <ChoiceRow label="Level" choices={levelChoices()} chosen={filters.level} choose={(level) => change({ level, topic: "all" })} />
        <ChoiceRow label="Topic" choices={topics} chosen={filters.topic} choose={(topic) => change({ topic })} />
      </div>
      <section className="figure-ask">
        <h2>Describe a figure</h2>
        <p>The assistant starts from the closest figure in the library. The app checks its figure, and the assistant fixes what the check finds.</p>
        <DescribeForm placeholder="Describe the figure you want…" />
      </section>
      <FiguresFileProblem />
      {keptShown.length > 0 && (
        <section className="figure-yours">
          <h2>
            Your figures
            {keptShown.length < kept.length && (
              <span className="figure-count-line">
                {" "}
                ({keptShown.length} of {kept.length})
              </span>
            )}
          </h2>
          {keptShown.map((record) => (
            <NearView key={record.id} height={KEPT_CARD_PX}>
              <KeptCard record={record} />
            </NearView>
          ))}
        </section>
      )}
      <p className="figure-count-line" data-count>
        {countLine(scenarios.length)}
      </p>
      {scenarios.map((s) => (
        <ScenarioCard key={s.id} scenario={s} open={false} />
      ))}
    </>
  );
}

function Badges({ topic, level }: { topic?: string; level?: string }) {
  return (
    <span className="figure-badges">
      {topic && <span className="figure-badge">{topic}</span>}
      {level && <span className="figure-badge">{level}</span>}
    </span>
  );
}

function KeptCard({ record }: { record: FigureRecord }) {
  const attrs = record.attrs ?? {};
  const made = useMemo(() => figureFromFence(record.dsl, attrs), [record]);
  const remove = async () => {
    if (await askBox(DELETE_KEPT, "Delete")) await deleteFigure(record.id);
  };
  return (
    <article className="figure-card figure-kept" data-kept={record.id}>
      <h3>
        {figureTitle(record)} <Badges topic={record.topic} level={record.level} />
      </h3>
      {record.about && <p className="figure-about">{record.about}</p>}
      <p className="figure-provenance">{figureProvenance(record)}</p>
      {"source" in made ? (
        <FigureView source={made.source} caption={attrs.caption} group={sliderGroupOf(attrs)} finished />
      ) : (
        <p className="figure-error" role="alert">
          {made.error}
        </p>
      )}
      <div className="figure-actions">
        <a href={`#/figures/make/${encodeURIComponent(record.id)}`}>Open in the figure editor</a>
        <CopyFence fence={figureFence(record.dsl, attrs)} />
        <button type="button" onClick={() => void remove()}>
          Delete
        </button>
      </div>
    </article>
  );
}

type Built = { readonly text: string } | { readonly error: string };

function buildCard(scenario: Scenario, values: CardValues): Built {
  try {
    return { text: scenario.build(normaliseScenarioParams(scenario, givenValues(values))) };
  } catch (err) {
    return { error: err instanceof Error ? err.message : String(err) };
  }
}

export function ScenarioCard({ scenario, open }: { scenario: Scenario; open: boolean }) {
  const [values, setValues] = useState<CardValues>(() => defaultValues(scenario));
  const [changed, setChanged] = useState(false);
  // Building can take a while (a network trained, an orbit integrated), so a
  // card builds only once its figure nears the view.
  const [near, setNear] = useState(false);
  const built = useMemo(() => (near ? buildCard(scenario, values) : null), [near, scenario, values]);
  const setValue = (name: string, value: number | string) => {
    setValues((v) => ({ ...v, [name]: value }));
    setChanged(true);
  };
  const reset = () => {
    setValues(defaultValues(scenario));
    setChanged(false);
  };
  const n = scenario.params.length;
  // A closed section's controls are not made: 140 cards of forms would hold up the page's opening.
  const [optionsOpen, setOptionsOpen] = useState(open);
  const [varyOpen, setVaryOpen] = useState(false);
  return (
    <article className="figure-card figure-scenario" id={`scenario-${scenario.id}`} data-scenario={scenario.id}>
      <h3>
        <a href={`#/figures/${scenario.id}`}>{scenario.title}</a> <Badges topic={scenario.topic} level={scenario.level} />
      </h3>
      <p className="figure-about">{scenario.description}</p>
      <NearView height={SCENARIO_FIGURE_PX} onNear={() => setNear(true)}>
        {built === null ? null : "text" in built ? (
          <FigureView source={built.text} finished />
        ) : (
          <p className="figure-error" role="alert">
            {built.error}
          </p>
        )}
      </NearView>
      <pre className="figure-fence">{scenarioFence(scenario, values)}</pre>
      <div className="figure-actions">
        <button
          type="button"
          onClick={() => void openInFigureEditor({ title: scenario.title, code: "", attrs: scenarioAttrs(scenario, values) })}
        >
          Open in the figure editor
        </button>
      </div>
      {n > 0 && (
        <details className="figure-options" open={optionsOpen} onToggle={(e) => setOptionsOpen(e.currentTarget.open)}>
          <summary>
            Options ({n}){changed && " · changed"}
          </summary>
          {optionsOpen && scenario.params.map((p) => (
            <OptionField key={p.name} param={p} value={values[p.name] ?? ""} set={(v) => setValue(p.name, v)} />
          ))}
          {optionsOpen && changed && (
            <button type="button" onClick={reset}>
              Back to the defaults
            </button>
          )}
        </details>
      )}
      {built !== null && "text" in built && (
        <details className="figure-vary" open={varyOpen} onToggle={(e) => setVaryOpen(e.currentTarget.open)}>
          <summary>Vary it with the model</summary>
          {varyOpen && <DescribeForm base={built.text} baseId={scenario.id} placeholder="Describe the change you want…" />}
        </details>
      )}
    </article>
  );
}

function OptionField({ param, value, set }: { param: ScenarioParam; value: number | string; set: (v: number | string) => void }) {
  let control;
  if (param.type === "choice") {
    control = (
      <select value={String(value)} onChange={(e) => set(e.target.value)}>
        {(param.choices ?? []).map((c) => (
          <option key={c} value={c}>
            {c}
          </option>
        ))}
      </select>
    );
  } else if (param.type === "number" || param.type === "integer") {
    control = (
      <input
        type="number"
        value={String(value)}
        min={param.min}
        max={param.max}
        step={param.type === "integer" ? 1 : "any"}
        onChange={(e) => set(e.target.value === "" || !Number.isFinite(e.target.valueAsNumber) ? e.target.value : e.target.valueAsNumber)}
      />
    );
  } else {
    control = <input type="text" value={String(value)} onChange={(e) => set(e.target.value)} />;
  }
  return (
    <label className="figure-option">
      <span className="figure-option-name">{param.name}</span>
      {control}
      <span className="figure-option-doc">{param.doc}</span>
    </label>
  );
}
