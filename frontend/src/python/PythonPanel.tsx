// The Python panel: an editor, Run and Stop, and the output of the last run;
// scripts handed over through the run queue; scripts written, changed and
// fixed by the reader's model.

import { useCallback, useEffect, useRef, useState } from "react";
import { command, inDesktopShell } from "../shell";
import type { PanelProps } from "../shell/frame";
import { IconButton } from "../shell/icons";
import { shortcutText } from "../shell/keys";
import { openSetup } from "../shell/page-events";
import { pageStorage, readText, STORAGE_KEYS, writeText } from "../shell/storage";
import { TexView } from "../tex";
import { formatPyError, runOutputText } from "./explain";
import {
  appendEvent,
  devReport,
  droppedLine,
  EXAMPLE_SCRIPT,
  FIX_ROUNDS,
  fixMessage,
  MODEL_MISSING,
  type OutputItem,
  pythonPart,
  type DownloadPart,
  requestMessage,
  scriptFromAnswer,
  downloadLine,
  runtimeHeadline,
  systemPrompt,
} from "./panel-model";
import { PythonEditor, type EditorHandle } from "./PythonEditor";
import type { PyError, PyResult, RunEvent } from "./protocol";
import { onPending, panelSnapshot, takePending, updateSnapshot } from "./queue";
import { pythonRunner, RUNTIME_MISSING } from "./runner";
import { chosenUpstream } from "../model-settings";
import "./python.css";

/** Where the script that a handed script replaced is kept, so that a reload can bring it back. */
export const REPLACED_KEY = "kvd.python.replaced";
const DOWNLOAD_POLL_MS = 3000;
const DEV_REPORT_DELAY_MS = 500;

function readReplaced(): string | null {
  try {
    return pageStorage()?.getItem(REPLACED_KEY) ?? null;
  } catch {
    return null;
  }
}

function writeReplaced(text: string): void {
  try {
    pageStorage()?.setItem(REPLACED_KEY, text);
  } catch {
    // A storage that refuses keeps only the editor's undo.
  }
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export interface PythonPanelProps {
  readonly onOpenPlugins: () => void;
}

export function PythonPanel({ onOpenPlugins }: PythonPanelProps) {
  const desktop = inDesktopShell();
  const [initial] = useState(() => readText(STORAGE_KEYS.pythonScript) ?? EXAMPLE_SCRIPT);
  const editor = useRef<EditorHandle>(null);
  const script = useRef(initial);
  const [items, setItems] = useState<readonly OutputItem[]>([]);
  const itemsNow = useRef<readonly OutputItem[]>([]);
  const [running, setRunning] = useState(false);
  const [modelStatus, setModelStatus] = useState("");
  const [startStatus, setStartStatus] = useState("");
  const [runAndFix, setRunAndFix] = useState(true);
  const [request, setRequest] = useState("");
  const [plugins, setPlugins] = useState<readonly string[]>([]);
  const [download, setDownload] = useState<DownloadPart | null>(null);
  // Moved on to look at the download again at once, after a new start.
  const [downloadLook, setDownloadLook] = useState(0);
  const [replaced, setReplaced] = useState<string | null>(readReplaced);
  const runs = useRef(0);

  const show = useCallback((next: (items: readonly OutputItem[]) => readonly OutputItem[]) => {
    itemsNow.current = next(itemsNow.current);
    setItems(itemsNow.current);
  }, []);
  const addNote = useCallback((text: string) => show((now) => [...now, { kind: "note", text }]), [show]);

  // The assistant reads the panel's script from the snapshot, before any edit too.
  useEffect(() => updateSnapshot({ script: initial }), [initial]);

  const onChange = useCallback((text: string) => {
    script.current = text;
    updateSnapshot({ script: text });
    writeText(STORAGE_KEYS.pythonScript, text);
  }, []);

  const putScript = useCallback((text: string) => {
    if (editor.current) editor.current.setText(text);
    else onChange(text);
  }, [onChange]);

  /** Runs a script through the worker; every failure ends as a note or an error in the output. */
  const runScript = useCallback(
    async (code: string, clear: boolean): Promise<PyResult> => {
      const runner = pythonRunner();
      runner.onStatus = setStartStatus;
      const seq = ++runs.current;
      if (clear) show(() => []);
      setRunning(true);
      const events: RunEvent[] = [];
      try {
        const result = await runner.run(code, (event) => {
          events.push(event);
          show((now) => appendEvent(now, event));
        });
        updateSnapshot({ output: runOutputText(events, result) });
        setPlugins(runner.plugins);
        if (result.error) {
          const error = result.error;
          show((now) => [...now, { kind: "error", error }]);
        } else if (result.stopped === "timeout") addNote("Stopped: the script ran longer than the time limit (120 s).");
        else if (result.stopped === "stop") addNote("Stopped.");
        else if (!result.ok) addNote(result.raw ?? "");
        return result;
      } catch (error) {
        const text = messageOf(error);
        addNote(text === RUNTIME_MISSING ? RUNTIME_MISSING : `Python could not start: ${text}`);
        updateSnapshot({ output: `Python could not start: ${text}` });
        return { ok: false, ms: 0, raw: text };
      } finally {
        if (runs.current === seq) {
          setRunning(false);
          setStartStatus("");
        }
      }
    },
    [addNote, show],
  );

  const runEditor = useCallback(() => void runScript(script.current, true), [runScript]);

  // Scripts handed over through the run queue: when the panel opens and whenever one arrives.
  useEffect(() => {
    const take = () => {
      const handed = takePending();
      if (!handed) return;
      if (script.current !== handed.script && script.current.trim() !== "") {
        writeReplaced(script.current);
        setReplaced(script.current);
      }
      putScript(handed.script);
      show(() => [{ kind: "note", text: `From ${handed.from}. ${shortcutText("Z")} in the editor brings back the script that was here.` }]);
      void runScript(handed.script, false).then((result) =>
        handed.resolve?.({ ok: result.ok && !result.error, output: panelSnapshot().output }),
      );
    };
    take();
    return onPending(take);
  }, [putScript, runScript, show]);

  // The runtime's download, while it is listed and not ready.
  useEffect(() => {
    if (!desktop) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const look = async () => {
      const part = pythonPart(await command("downloads_status").catch(() => null));
      if (!live) return;
      setDownload(part && !part.ready ? part : null);
      if (part && !part.ready) timer = setTimeout(() => void look(), DOWNLOAD_POLL_MS);
    };
    void look();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [desktop, downloadLook]);

  const askModel = useCallback(
    async (message: string) => {
      const upstream = chosenUpstream();
      if (!upstream) throw new Error(MODEL_MISSING);
      const answer = await command("ai_complete", {
        upstream,
        system: systemPrompt(pythonRunner().plugins),
        messages: [{ role: "user", content: message }],
      });
      return scriptFromAnswer(String(answer ?? ""));
    },
    [],
  );

  const write = useCallback(
    async (mode: "write" | "change", asked: string, fix: boolean) => {
      show(() => []);
      setModelStatus("Asking the model for the script…");
      try {
        let code = await askModel(requestMessage(asked, mode, script.current));
        putScript(code);
        if (!fix) return;
        setModelStatus("");
        let result = await runScript(code, false);
        for (let round = 1; round <= FIX_ROUNDS && result.error; round++) {
          setModelStatus(`Asking the model to fix it (round ${round} of ${FIX_ROUNDS})…`);
          code = await askModel(fixMessage(asked, code, formatPyError(result.error)));
          putScript(code);
          addNote(`Round ${round}: the model's fix, run again.`);
          setModelStatus("");
          result = await runScript(code, false);
          if (round === FIX_ROUNDS && result.error) addNote(`Still failing after ${FIX_ROUNDS} rounds: the script and its error are above.`);
        }
      } catch (error) {
        addNote(messageOf(error));
      } finally {
        setModelStatus("");
      }
    },
    [addNote, askModel, putScript, runScript, show],
  );

  // The development hook: a request or a script the core hands over at start, and the report after its run.
  useEffect(() => {
    if (!desktop) return;
    let live = true;
    void command("dev_python").then(
      async (answer) => {
        const asked = answer as { request?: unknown; script?: unknown } | null;
        if (!live || typeof asked !== "object" || asked === null) return;
        const began = performance.now();
        if (typeof asked.request === "string") await write("write", asked.request, true);
        else if (typeof asked.script === "string") {
          putScript(asked.script);
          await runScript(asked.script, true);
        } else return;
        const millis = Math.round(performance.now() - began);
        setTimeout(() => {
          void command("dev_python_out", { json: devReport(script.current, itemsNow.current, millis) }).catch(() => {});
        }, DEV_REPORT_DELAY_MS);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [desktop, putScript, runScript, write]);

  const downloadShown = download ? downloadLine(download) : null;
  const startDownload = async () => {
    try {
      await command("downloads_start", { part: "python" });
    } catch (error) {
      addNote(messageOf(error));
    }
    setDownloadLook((n) => n + 1);
  };

  const busy = modelStatus !== "" || running;
  const status = modelStatus || startStatus || (running ? "Running…" : "");

  return (
    <div className="python-panel">
      <div className="py-head">
        <p>
          {runtimeHeadline(download)}
          {plugins.length > 0 && `, and from your plugins ${plugins.join(", ")}`}. More in{" "}
          <button type="button" className="link-button" onClick={onOpenPlugins}>
            Plugins
          </button>
        </p>
        <p>No network, no files.</p>
        <p>Python computes; Lean does not check it.</p>
        {downloadShown && (
          <p className="py-download">
            {downloadShown.text}
            {downloadShown.action === "set-up" && (
              <>
                {" "}
                <button type="button" className="link-button" onClick={openSetup}>
                  Set up
                </button>
              </>
            )}
            {downloadShown.action === "try-again" && (
              <>
                {" "}
                <button type="button" className="link-button" onClick={() => void startDownload()}>
                  Try again
                </button>
              </>
            )}
          </p>
        )}
      </div>
      <div className="py-ask">
        <input
          type="text"
          value={request}
          placeholder="What should the script do?"
          aria-label="What should the script do?"
          onChange={(event) => setRequest(event.target.value)}
        />
        <IconButton icon="sparkles" label="Write" text="Write" disabled={busy || request.trim() === ""} onClick={() => void write("write", request, runAndFix)} />
        <IconButton icon="wand" label="Change" text="Change" disabled={busy || request.trim() === ""} onClick={() => void write("change", request, runAndFix)} />
        <button
          type="button"
          className={`py-fix-toggle${runAndFix ? " on" : ""}`}
          aria-pressed={runAndFix}
          data-tip={
            runAndFix
              ? "Run and fix: on. The script runs; if it fails, the model gets its error and the fix runs, up to 3 rounds"
              : "Run and fix: off. The script is only written; you run it"
          }
          onClick={() => setRunAndFix((on) => !on)}
        >
          Run and fix
        </button>
      </div>
      <PythonEditor ref={editor} initial={initial} onChange={onChange} onRun={runEditor} />
      <div className="py-toolbar">
        <IconButton icon="run" label="Run" text="Run" shortcut={shortcutText("↵")} disabled={modelStatus !== ""} onClick={runEditor} />
        {running && <IconButton icon="stop" label="Stop" text="Stop" onClick={() => pythonRunner().stop()} />}
        <IconButton icon="clear" label="Clear the output" onClick={() => show(() => [])} />
        <IconButton icon="idea" label="Put the example script in the editor" onClick={() => putScript(EXAMPLE_SCRIPT)} />
        {replaced !== null && (
          <IconButton
            icon="undo"
            label="Bring back the script that a handed script replaced"
            onClick={() => {
              const current = script.current;
              putScript(replaced);
              writeReplaced(current);
              setReplaced(current);
            }}
          />
        )}
        <span className="py-status" role="status">
          {status}
        </span>
      </div>
      <Output items={items} onLine={(line) => editor.current?.selectLine(line)} desktop={desktop} />
    </div>
  );
}

function Output({ items, onLine, desktop }: { items: readonly OutputItem[]; onLine: (line: number) => void; desktop: boolean }) {
  if (items.length === 0) return <div className="py-output empty">Output appears here: printed text, figures, TeX and HTML.</div>;
  return (
    <div className="py-output">
      {items.map((item, i) => {
        switch (item.kind) {
          case "text":
            return (
              <pre key={i} className={item.stream === "err" ? "py-text py-stderr" : "py-text"}>
                {item.buf.dropped > 0 && `${droppedLine(item.buf.dropped)}\n`}
                {item.buf.text}
              </pre>
            );
          case "show":
            return (
              <figure key={i} className={`py-show py-show-${item.show}`}>
                {item.show === "svg" ? (
                  <img src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(item.data)}`} alt={item.title || "A figure from the script"} />
                ) : item.show === "tex" ? (
                  <TexView source={item.data} display />
                ) : (
                  <HtmlFrame html={item.data} title={item.title} desktop={desktop} />
                )}
                {item.title && <figcaption>{item.title}</figcaption>}
              </figure>
            );
          case "error":
            return <ErrorView key={i} error={item.error} onLine={onLine} />;
          case "note":
            return (
              <p key={i} className="py-note">
                {item.text}
              </p>
            );
        }
      })}
    </div>
  );
}

/** HTML output in a frame that may run scripts and nothing else; inside the program it is served as a view of its own. */
function HtmlFrame({ html, title, desktop }: { html: string; title: string; desktop: boolean }) {
  const [src, setSrc] = useState<{ url: string } | { error: string } | null>(null);
  useEffect(() => {
    if (!desktop) return;
    let live = true;
    command("view_put", { html }).then(
      (url) => live && setSrc({ url: String(url) }),
      (error) => live && setSrc({ error: messageOf(error) }),
    );
    return () => {
      live = false;
    };
  }, [html, desktop]);
  if (!desktop) return <iframe className="py-html" sandbox="allow-scripts" srcDoc={html} title={title || "HTML from the script"} />;
  if (src === null) return null;
  if ("error" in src) return <p className="py-note">{src.error}</p>;
  return <iframe className="py-html" sandbox="allow-scripts" src={src.url} title={title || "HTML from the script"} />;
}

function ErrorView({ error, onLine }: { error: PyError; onLine: (line: number) => void }) {
  const frames = [...error.frames].reverse();
  return (
    <div className="py-error" role="alert">
      <pre className="py-message">{error.message}</pre>
      {frames.map((frame, i) => (
        <div key={i} className="py-frame">
          <button type="button" className="link-button" onClick={() => onLine(frame.line)}>
            {i > 0 ? "called from " : ""}
            {frame.file ? `${frame.file}, ` : ""}
            line {frame.line}
            {frame.fn === "<module>" ? "" : `, in ${frame.fn}`}
          </button>
          {frame.source && <pre className="py-source">{frame.source}</pre>}
        </div>
      ))}
      {error.hint && <p className="py-hint">{error.hint}</p>}
      {error.internal.length > 0 && (
        <details className="py-internal">
          <summary>Inside the libraries ({error.internal.length})</summary>
          <pre>{error.internal.join("\n")}</pre>
        </details>
      )}
    </div>
  );
}

/** The panel as the shell's dock mounts it. */
export function PythonPanelSlot({ showPanel }: PanelProps) {
  return <PythonPanel onOpenPlugins={() => showPanel("plugins")} />;
}
