// The plug-ins panel: install from the catalogue or from a folder, switch
// on and off, uninstall, make a tool's Python, build a Lean library again,
// and try a tool by hand with its Lean file checked in the sandbox.

import { useCallback, useEffect, useState } from "react";
import { errorText } from "../shell/errors";
import { command, inDesktopShell } from "../shell";
import { askBox, tellBox } from "../shell/frame";
import { IconButton } from "../shell/icons";
import { TexView } from "../tex";
import { checkUntrusted, untrustedVerdict } from "../lean";
import { readDeclarations } from "../lean/reading/declarations";
import { CardView } from "../lean/view/ReadingView";
import { pythonRunner } from "../python/runner";
import {
  type CatalogueEntry,
  catalogueText,
  CLASS_TIPS,
  firstArguments,
  type Installed,
  installedText,
  type Kind,
  type Library,
  matches,
  type PluginList,
  pythonLine,
  type PythonState,
  readPythonState,
  readToolResult,
  readTools,
  sourceLine,
  type Tool,
  type ToolAnswer,
} from "./model";
import { keepPluginList, lastPluginList } from "./list-store";
import "./plugins.css";

const SECTIONS: readonly { kind: Kind; title: string; note: string }[] = [
  { kind: "tools", title: "Tools", note: "Programs that compute, in a sandbox. Each answer comes with a Lean file the app checks." },
  { kind: "python", title: "Python libraries", note: "Packages for your Python scripts. Each is checked before it is kept." },
  {
    kind: "lean",
    title: "Lean libraries",
    note: "Libraries for your drafts to import. Each is built once, in the sandbox; a large one takes a few minutes.",
  },
];

/** The page's Python starts afresh, so new packages load on the next run. */
function restartPython(): void {
  try {
    pythonRunner().restart();
  } catch {
    // No runtime yet: the next run starts one with the new packages.
  }
}

function LicenceBadge({ licence, cls, manifest = true }: { licence: string; cls: string; manifest?: boolean }) {
  const tip = manifest ? (CLASS_TIPS[cls] ?? CLASS_TIPS.unknown) : "no manifest";
  return (
    <span className={`badge ${cls === "permissive" ? "good" : "warn"}`} data-tip={tip}>
      {licence || "no licence"}
    </span>
  );
}

/** Runs one action of a card at a time, its busy text shown and its error told. */
function useBusy(): [string | null, (busyText: string, action: () => Promise<void>) => Promise<void>] {
  const [busy, setBusy] = useState<string | null>(null);
  const run = useCallback(async (busyText: string, action: () => Promise<void>) => {
    setBusy(busyText);
    try {
      await action();
    } catch (error) {
      await tellBox(errorText(error));
    } finally {
      setBusy(null);
    }
  }, []);
  return [busy, run];
}

function AnswerView({ answer }: { answer: ToolAnswer }) {
  const [check, setCheck] = useState<"idle" | "running" | { result: unknown } | { error: string }>("idle");
  if ("error" in answer) return <p className="plugin-bad">{answer.error}</p>;
  const fields = answer.answer;
  const lines = (key: string) => (Array.isArray(fields[key]) ? (fields[key] as unknown[]).filter((x): x is string => typeof x === "string") : []);
  const checks = lines("checks");
  const unchecked = lines("unchecked");
  const lean = typeof fields.lean === "string" ? fields.lean : null;
  const runCheck = async () => {
    setCheck("running");
    try {
      setCheck({ result: await checkUntrusted(lean!) });
    } catch (error) {
      setCheck({ error: errorText(error) });
    }
  };
  return (
    <div className="plugin-answer">
      {typeof fields.tex === "string" && <TexView source={fields.tex} display />}
      {typeof fields.claim === "string" && <p>{fields.claim}</p>}
      {typeof fields.answer === "string" && fields.tex === undefined && fields.claim === undefined && <pre>{fields.answer}</pre>}
      {checks.length > 0 && <p>Lean checks: {checks.join("; ")}.</p>}
      {unchecked.length > 0 && <p>Not checked: {unchecked.join("; ")}.</p>}
      {lean === null ? (
        <p className="sheet-note">No Lean file: an approximate (floating-point) answer, shown but never checked.</p>
      ) : (
        <>
          <button
            type="button"
            aria-label="Check its Lean file with Lean, in the sandbox"
            disabled={check === "running"}
            onClick={() => void runCheck()}
          >
            {check === "running" ? "Lean is checking…" : "Check with Lean"}
          </button>
          {typeof check === "object" && "error" in check && <p className="plugin-bad">{check.error}</p>}
          {typeof check === "object" && "result" in check && <Verdict result={check.result} />}
        </>
      )}
    </div>
  );
}

function Verdict({ result }: { result: unknown }) {
  const verdict = untrustedVerdict(result);
  const reading = readDeclarations(result);
  return (
    <div className="plugin-verdict">
      <p className={verdict.status === "checked" ? "plugin-good" : "plugin-bad"}>
        {verdict.status === "checked" ? "Checked by Lean." : verdict.label}
        {verdict.reasons.length > 0 && ` ${verdict.reasons.join(" ")}`}
      </p>
      {reading.cards.map((card, i) => (
        <CardView key={i} card={card} lemmas={reading.lemmas} />
      ))}
    </div>
  );
}

function ToolForm({ id, tool }: { id: string; tool: Tool }) {
  const [args, setArgs] = useState(() => firstArguments(tool.inputSchema));
  const [answer, setAnswer] = useState<ToolAnswer | null>(null);
  const [calling, setCalling] = useState(false);
  const call = async () => {
    setCalling(true);
    try {
      const parsed: unknown = JSON.parse(args);
      setAnswer(readToolResult(await command("plugin_call", { id, tool: tool.name, arguments: parsed })));
    } catch (error) {
      setAnswer({ error: errorText(error) });
    } finally {
      setCalling(false);
    }
  };
  return (
    <details className="plugin-tool">
      <summary>
        <code>{tool.name}</code> {tool.description}
      </summary>
      <label>
        Arguments (JSON)
        <textarea rows={3} value={args} onChange={(event) => setArgs(event.target.value)} />
      </label>
      <button type="button" aria-label={`Call ${tool.name} with these arguments`} disabled={calling} onClick={() => void call()}>
        Call
      </button>
      {answer && <AnswerView key={JSON.stringify(answer)} answer={answer} />}
    </details>
  );
}

function LibraryBlock({ plugin, libraries }: { plugin: Installed; libraries: readonly Library[] }) {
  if (libraries.length === 0) return <p>Its Lean library is not built yet.</p>;
  return (
    <>
      {libraries.map((library) => (
        <div key={library.package} className="plugin-library">
          {library.built ? (
            <p>
              <span className="badge good">built</span> {library.package}, in the sandbox in {library.seconds} s.{" "}
              {plugin.enabled
                ? library.modules.length > 0
                  ? `A draft’s Lean may import it: import ${library.modules.join(", import ")}.`
                  : "A draft’s Lean may import its modules."
                : "Turned off: drafts do not see it."}
            </p>
          ) : (
            <p className="plugin-bad">
              {library.package} did not build{library.error ? `: ${library.error}` : "."}
            </p>
          )}
          <p className="sheet-note">{sourceLine(library)}</p>
          {library.log && (
            <details>
              <summary>Lake’s output</summary>
              <pre>{library.log}</pre>
            </details>
          )}
        </div>
      ))}
    </>
  );
}

function InstalledCard({ plugin, reload }: { plugin: Installed; reload: () => Promise<void> }) {
  const [busy, run] = useBusy();
  const [python, setPython] = useState<PythonState | null>(null);
  const [setupLog, setSetupLog] = useState<string | null>(null);
  const [tools, setTools] = useState<Tool[] | null>(null);
  const m = plugin.manifest;
  const name = m?.name || plugin.id;
  const hasTools = m?.tools ?? false;
  const bringsPython = (m?.python ?? false) || (m?.packages.length ?? 0) > 0;
  const hasLean = (m?.lean ?? false) || plugin.libraries.length > 0;

  const askPython = useCallback(async () => {
    try {
      setPython(readPythonState(await command("plugin_python", { id: plugin.id })));
    } catch {
      setPython(null);
    }
  }, [plugin.id]);

  useEffect(() => {
    if (hasTools) void askPython();
  }, [hasTools, askPython]);

  const toggle = (enabled: boolean) =>
    run("…", async () => {
      await command("plugin_set_enabled", { id: plugin.id, enabled });
      if (bringsPython) restartPython();
      await reload();
    });

  const uninstall = async () => {
    const question = `Uninstall ${name}? Its folder is deleted, with its Python environment${hasLean ? " and its Lean library’s build" : ""}.`;
    if (!(await askBox(question, "Uninstall", "Cancel"))) return;
    await run("Removing…", async () => {
      await command("plugin_uninstall", { id: plugin.id });
      if (bringsPython) restartPython();
      await reload();
    });
  };

  const setUpPython = async () => {
    if (!python) return;
    const question = `Set up Python for ${name}? This downloads ${python.requires.join(", ")} from PyPI into the plugin's folder.`;
    if (!(await askBox(question, "Set up", "Cancel"))) return;
    await run("Setting up Python (downloads from PyPI)…", async () => {
      try {
        setSetupLog(await command("plugin_python_setup", { id: plugin.id }));
      } finally {
        await askPython();
      }
    });
  };

  return (
    <article className={`plugin-card${plugin.enabled ? "" : " off"}`} data-plugin={plugin.id}>
      <header>
        <strong>{name}</strong> {m?.version}
        <LicenceBadge licence={m?.licence ?? ""} cls={plugin.class} manifest={m !== null} />
        {!plugin.catalogued && <span className="badge">your own</span>}
        {busy && <span className="plugin-busy">{busy}</span>}
      </header>
      {plugin.error && <p className="plugin-bad">Its manifest was refused: {plugin.error}</p>}
      {m?.description && <p>{m.description}</p>}
      {m && m.packages.length > 0 && <p>For your scripts: {m.packages.join(", ")}.</p>}
      {hasLean && <LibraryBlock plugin={plugin} libraries={plugin.libraries} />}
      {hasLean && (
        <button
          type="button"
          aria-label="Build its Lean library again, in the sandbox"
          disabled={busy !== null}
          onClick={() =>
            void run("Building in the sandbox…", async () => {
              try {
                await command("plugin_lean_build", { id: plugin.id });
              } finally {
                await reload();
              }
            })
          }
        >
          Build again
        </button>
      )}
      {hasTools && python?.needed && (
        <div className="plugin-python">
          <p>{pythonLine(python)}</p>
          {!(python.made && python.missing.length === 0) && (
            <button
              type="button"
              aria-label="Make its Python environment (downloads from PyPI)"
              disabled={busy !== null || python.base === null}
              onClick={() => void setUpPython()}
            >
              Set up Python
            </button>
          )}
          {setupLog && <pre className="plugin-log">{setupLog}</pre>}
        </div>
      )}
      {hasTools && (
        <>
          <button
            type="button"
            aria-label="Start it and list its tools"
            disabled={busy !== null}
            onClick={() => void run("Starting it…", async () => setTools(readTools(await command("plugin_tools", { id: plugin.id }))))}
          >
            {tools ? "Its tools" : "Show its tools"}
          </button>
          {tools?.map((tool) => <ToolForm key={tool.name} id={plugin.id} tool={tool} />)}
        </>
      )}
      <div className="plugin-actions">
        {m && (
          <label>
            <input type="checkbox" checked={plugin.enabled} disabled={busy !== null} onChange={(event) => void toggle(event.target.checked)} /> On
          </label>
        )}
        <IconButton icon="trash" label={`Uninstall ${name}`} disabled={busy !== null} onClick={() => void uninstall()} />
      </div>
    </article>
  );
}

function CatalogueCard({ entry, reload }: { entry: CatalogueEntry; reload: () => Promise<void> }) {
  const [busy, setBusy] = useState(false);
  const lean = entry.kinds.includes("lean");
  const install = async () => {
    setBusy(true);
    try {
      await command("plugin_install", { id: entry.id });
      if (entry.kinds.includes("python")) restartPython();
      await reload();
    } catch (error) {
      await tellBox(errorText(error));
      // A Lean library that failed to build is installed all the same: its card says why.
      if (lean) await reload();
    } finally {
      setBusy(false);
    }
  };
  return (
    <article className="catalogue-card" data-entry={entry.id}>
      <header>
        {entry.home ? (
          <a href={entry.home} target="_blank" rel="noreferrer">
            {entry.name}
          </a>
        ) : (
          <strong>{entry.name}</strong>
        )}{" "}
        <LicenceBadge licence={entry.licence} cls={entry.class} />
        {entry.size && <span className="sheet-note"> {entry.size}</span>}
      </header>
      <p>{entry.description}</p>
      {entry.brings.length > 0 && <p>Brings {entry.brings.map((b) => `${b.name} (${b.licence})`).join(", ")}.</p>}
      {entry.trust && <p className="sheet-note">Trust: {entry.trust}</p>}
      {entry.installed ? (
        <span className="badge good">installed</span>
      ) : (
        entry.installable && (
          <button
            type="button"
            className="primary"
            aria-label={lean ? `Install ${entry.name}: fetch it and build it in the sandbox` : `Install ${entry.name}`}
            disabled={busy}
            onClick={() => void install()}
          >
            {busy ? (lean ? "Fetching and building in the sandbox…" : "Installing…") : "Install"}
          </button>
        )
      )}
    </article>
  );
}

export function PluginsPanel() {
  const desktop = inDesktopShell();
  // Opened again, the panel draws the list last read and asks again behind;
  // the same answer keeps the same list, so nothing is drawn twice.
  const [list, setList] = useState<PluginList | null>(lastPluginList);
  const [listError, setListError] = useState<string | null>(null);
  const [query, setQuery] = useState("");

  const reload = useCallback(async () => {
    try {
      setList(keepPluginList(await command("plugins_list")));
      setListError(null);
    } catch (error) {
      setListError(errorText(error));
    }
  }, []);

  useEffect(() => {
    if (desktop) void reload();
  }, [desktop, reload]);

  if (!desktop) {
    return (
      <section className="plugins-page">
        <p className="sheet-note">Plug-ins are installed in the app.</p>
      </section>
    );
  }

  const addFolder = async () => {
    try {
      const added = await command("plugin_add_folder");
      if (added !== null) await reload();
    } catch (error) {
      await tellBox(errorText(error));
    }
  };

  const installed = list?.installed ?? [];
  const shownInstalled = installed.filter((plugin) => matches(query, installedText(plugin)));
  const catalogue = (list?.catalogue ?? []).filter((entry) => matches(query, catalogueText(entry)));

  return (
    <section className="plugins-page" data-settled={list !== null || listError !== null ? "true" : "false"}>
      <p>Add tools, Python libraries and Lean libraries.</p>
      <p>The catalogue lists only licences free for any use.</p>
      <p>
        Add your own from a folder. <a href="#/help/api-plugins">How to make one</a>
      </p>
      <div className="plugins-toolbar">
        <input
          type="search"
          value={query}
          placeholder="Search plugins…"
          aria-label="Search plugins by keywords"
          onChange={(event) => setQuery(event.target.value)}
        />
        <button type="button" aria-label="Add a plugin of your own, from its folder" onClick={() => void addFolder()}>
          From a folder…
        </button>
      </div>
      {listError && <p className="plugin-bad">{listError}</p>}
      <h2>Installed</h2>
      {shownInstalled.length > 0 ? (
        shownInstalled.map((plugin) => <InstalledCard key={plugin.id} plugin={plugin} reload={reload} />)
      ) : (
        <p className="sheet-note">{installed.length > 0 ? "None installed matches." : "None yet."}</p>
      )}
      {query.trim() !== "" && catalogue.length === 0 && <p>Nothing in the catalogue matches “{query}”.</p>}
      {SECTIONS.map((section) => {
        const entries = catalogue.filter((entry) => entry.kinds.includes(section.kind));
        if (entries.length === 0) return null;
        return (
          <section key={section.kind} className="catalogue-section" data-kind={section.kind}>
            <h2>{section.title}</h2>
            <p className="sheet-note">{section.note}</p>
            <div className="catalogue-grid">
              {entries.map((entry) => (
                <CatalogueCard key={entry.id} entry={entry} reload={reload} />
              ))}
            </div>
          </section>
        );
      })}
    </section>
  );
}
