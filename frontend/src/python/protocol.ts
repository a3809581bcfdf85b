// The messages between the page and the Python worker, and what a run answers.

/** The packages every start loads. */
export const BASE_PACKAGES = ["numpy", "scipy", "sympy", "matplotlib"] as const;

export type ToWorker =
  | { readonly type: "init"; readonly base: string; readonly wheels: readonly string[] }
  | { readonly type: "run"; readonly id: number; readonly code: string };

export type ShowKind = "svg" | "tex" | "html";

export type FromWorker =
  | { readonly type: "status"; readonly text: string }
  | { readonly type: "ready"; readonly packages: readonly string[] }
  | { readonly type: "failed"; readonly error: string }
  | { readonly type: "stream"; readonly id: number; readonly stream: "out" | "err"; readonly text: string }
  | { readonly type: "show"; readonly id: number; readonly kind: ShowKind; readonly data: string; readonly title: string }
  | { readonly type: "done"; readonly id: number; readonly ok: boolean; readonly error?: string; readonly ms: number };

/** What a run shows while it runs, as the client hands it on. */
export type RunEvent =
  | { readonly type: "stream"; readonly stream: "out" | "err"; readonly text: string }
  | { readonly type: "show"; readonly kind: ShowKind; readonly data: string; readonly title: string };

export interface PyFrame {
  readonly line: number;
  /** "<module>" at the top level. */
  readonly fn: string;
  /** Only for the script's side files. */
  readonly file?: string;
  /** The line's text, trimmed. */
  readonly source: string;
}

/** A traceback explained: the message, the script's own frames (outermost first), the rest as text, a hint. */
export interface PyError {
  readonly message: string;
  readonly frames: readonly PyFrame[];
  readonly internal: readonly string[];
  readonly hint?: string;
}

export interface PyResult {
  readonly ok: boolean;
  readonly ms: number;
  readonly raw?: string;
  readonly error?: PyError;
  /** Set when the page ended the run. */
  readonly stopped?: "timeout" | "stop";
}
