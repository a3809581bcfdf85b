// The model badge and its dialog, and the model picker over a long list,
// over the fake core, for browser tests and benchmarks. A test sets
// `window.__MODEL_SETUP__` before the page's scripts run and drives the
// fake through `window.__FAKE_CORE__`.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../index.css";
import { applyTheme, type ThemeId } from "../shell/theme";
import { SetupPlaceholder } from "../pages/placeholders";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { ModelBadge } from "./ModelBadge";
import type { ModelEntry } from "./models";
import { ModelPicker } from "./ModelPicker";
import { modelDetails, PICKER_ROWS, searchModels } from "./search";

interface HarnessSetup {
  readonly answers?: Record<string, unknown>;
  /** How many models the picker offers; none leaves the picker and its reference out of the page. */
  readonly models?: number;
  readonly theme?: ThemeId;
}

declare global {
  interface Window {
    __MODEL_SETUP__?: HarnessSetup;
    __FAKE_CORE__?: FakeCore | null;
  }
}

const setup = window.__MODEL_SETUP__ ?? {};
window.__FAKE_CORE__ = installFakeCore({ answers: setup.answers });
applyTheme(setup.theme ?? "paper");

const vendors = ["deepseek", "openai", "meta", "qwen", "mistral", "google", "anthropic", "moonshot"];
const models: ModelEntry[] = Array.from({ length: setup.models ?? 0 }, (_, i) => ({
  id: `${vendors[i % vendors.length]}/model-${i}${i % 7 === 0 ? ":free" : ""}`,
  name: `Model ${i}`,
  context: 8_192 << i % 6,
  ...(i % 7 === 0 ? { free: true } : { promptPerM: (i % 13) / 4, completionPerM: (i % 17) / 2 }),
}));

function PickerBench() {
  const [value, setValue] = useState("");
  return <ModelPicker label="Model" value={value} onChange={setValue} models={models} loading={false} />;
}

/** The reference: React drawing the same 60 rows from a list worked out beforehand, on each keystroke. */
function StaticRows() {
  const [typed, setTyped] = useState("");
  const rows = precomputed.get(typed) ?? [];
  return (
    <div className="model-picker">
      <input type="text" aria-label="Reference" value={typed} onChange={(event) => setTyped(event.target.value)} />
      <div className="model-picker-popup">
        <ul role="listbox" aria-label="Reference rows">
          {rows.map((model, index) => (
            <li key={model.id} id={`ref-${index}`} role="option" aria-selected={index === 0} className={index === 0 ? "model-row active" : "model-row"}>
              <span className="model-id">{model.id}</span>
              {model.free && <span className="model-free">free</span>}
              <span className="model-details">{modelDetails(model)}</span>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}

// The texts the benchmark types, one character at a time, with their rows worked out now.
const BENCH_TEXT = "deepseek model 1";
const precomputed = new Map<string, ModelEntry[]>();
for (let i = 0; i <= BENCH_TEXT.length; i++) {
  const prefix = BENCH_TEXT.slice(0, i);
  precomputed.set(prefix, searchModels(models, prefix).slice(0, PICKER_ROWS));
}

function Harness() {
  const [placeholder, setPlaceholder] = useState(false);
  return (
    <main>
      <section className="assistant-head">
        <h1>Ask</h1>
        <ModelBadge />
        <button type="button" id="open-placeholder" onClick={() => setPlaceholder(true)}>
          Set up
        </button>
      </section>
      {placeholder && <SetupPlaceholder focus={null} onClose={() => setPlaceholder(false)} />}
      {models.length > 0 && (
        <>
          <section id="picker">
            <PickerBench />
          </section>
          <section id="reference">
            <StaticRows />
          </section>
        </>
      )}
    </main>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
document.documentElement.dataset.rendered = "true";
