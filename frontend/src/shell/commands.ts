// The core's commands as the page calls them: each name with its argument
// object and its answer. Records that belong to a later part of the page
// (reports, statuses, rows) are `unknown` here until that part types them.

import { invoke, type Channel } from "./bridge";

/** The model service, as the model settings build it. */
export interface UpstreamCfg {
  provider: string;
  endpoint: string;
  model: string;
  contextLimit?: number | null;
  effort?: string | null;
  effortField?: string | null;
  maxOutput?: number | null;
  maxRounds?: number | null;
}

type NoArgs = Record<string, never>;

export interface Commands {
  ask: { args: { message: string; ok: string; cancel: string }; answer: boolean };
  say: { args: { message: string }; answer: null };
  tell: { args: { message: string }; answer: null };
  feedback_info: { args: NoArgs; answer: unknown };
  feedback_mail: { args: { subject: string; body: string }; answer: null };
  updates_enabled: { args: NoArgs; answer: boolean };
  dev_python: { args: NoArgs; answer: unknown };
  dev_auto_ask: { args: NoArgs; answer: unknown };
  dev_python_out: { args: { json: string }; answer: unknown };
  dev_save_transcript: { args: { json: string }; answer: unknown };

  lean_check: { args: { project: string; code: string }; answer: unknown };
  lean_check_untrusted: { args: { project: string; code: string }; answer: unknown };
  lean_recheck: { args: { project: string; module: string; decl: string }; answer: unknown };
  lean_steps: { args: { project: string; code: string }; answer: unknown };

  lean_search: { args: { project: string; query: string; limit: number }; answer: unknown };
  lean_modules_like: { args: { project: string; module: string; limit: number }; answer: string[] };
  lean_library_card: { args: { project: string; name: string; module: string }; answer: unknown };
  lean_library_about: { args: { project: string; name: string; module: string }; answer: unknown[] };
  lean_index_build: { args: { project: string }; answer: number };
  lean_toolchain: { args: NoArgs; answer: unknown };
  lean_setup_start: { args: { project: string; onEvent: Channel<unknown> }; answer: null };
  lean_setup_status: { args: { project: string }; answer: unknown };
  lean_setup_watch: { args: { onEvent: Channel<unknown> }; answer: { last: unknown; running: boolean } };
  lean_setup_cancel: { args: NoArgs; answer: boolean };
  downloads_start: { args: { part: string }; answer: null };
  downloads_status: { args: NoArgs; answer: unknown[] };
  downloads_cancel: { args: { part: string }; answer: null };

  drafts_list: { args: NoArgs; answer: unknown[] };
  draft_read: { args: { id: string }; answer: unknown };
  draft_save: {
    args: { id?: string | null; source: string; author?: unknown; transcript?: string | null; editedBy?: string | null };
    answer: string;
  };
  draft_delete: { args: { id: string }; answer: null };
  draft_versions: { args: { id: string }; answer: unknown[] };
  draft_export: { args: { id: string; format: string }; answer: string | null };
  draft_import: { args: NoArgs; answer: string | null };
  draft_references_save: { args: { id: string; references: unknown }; answer: null };
  figures_read: { args: NoArgs; answer: unknown[] | null };
  figures_write: { args: { figures: unknown }; answer: null };
  storage_status: { args: NoArgs; answer: unknown };
  storage_remove: { args: { part: string }; answer: null };
  storage_quit: { args: NoArgs; answer: null };
  storage_uninstall: { args: { keepWork: boolean; accounts: string[] }; answer: { kept: string | null; trashed: boolean } };

  refs_search: { args: { project?: string | null; query: string; limit?: number | null }; answer: unknown };
  refs_resolve: { args: { project?: string | null; ident: string }; answer: unknown };
  refs_check: { args: { project?: string | null; entry: unknown }; answer: unknown };

  plugins_list: { args: NoArgs; answer: unknown };
  plugin_install: { args: { id: string }; answer: null };
  plugin_uninstall: { args: { id: string }; answer: null };
  plugin_set_enabled: { args: { id: string; enabled: boolean }; answer: null };
  plugin_add_folder: { args: NoArgs; answer: unknown };
  plugin_lean_build: { args: { id: string }; answer: unknown[] };
  plugin_tools: { args: { id: string }; answer: unknown[] };
  plugin_call: { args: { id: string; tool: string; arguments: unknown }; answer: unknown };
  plugin_python: { args: { id: string }; answer: unknown };
  plugin_python_setup: { args: { id: string }; answer: string };
  python_packages: { args: NoArgs; answer: unknown };
  view_put: { args: { html: string }; answer: string };

  ai_complete: { args: { upstream: UpstreamCfg; system: string; messages: unknown[] }; answer: string };
  ai_list_models: { args: { provider: string; endpoint: string }; answer: { body: unknown; keyed: boolean; status: number } };
  ai_key_needed: { args: { upstream: UpstreamCfg }; answer: boolean };
  ai_open_url: { args: { url: string }; answer: null };
  openrouter_key_info: { args: NoArgs; answer: unknown };
  openrouter_finish: { args: { code: string; verifier: string }; answer: { info: unknown; kept: string | null } };
  oauth_listen: { args: { path: string }; answer: number };
  oauth_wait: {
    args: {
      port: number;
      timeoutSecs: number;
      okTitle: string;
      okMessage: string;
      failTitle: string;
      failMessage: string;
    };
    answer: string;
  };
  oauth_cancel: { args: { port: number }; answer: null };
  secret_known: { args: { account: string }; answer: boolean };
  secret_set: { args: { account: string; value: string }; answer: null };

  agent_start: {
    args: { upstream: UpstreamCfg; tools: unknown[]; web?: unknown; onEvent: Channel<unknown> };
    answer: { contextLimit: number; fresh: boolean; model: string; sessionId: string };
  };
  agent_new_session: { args: NoArgs; answer: { sessionId: null } };
  agent_prompt: { args: { prompt: unknown[] }; answer: { stopReason: string } };
  agent_cancel: { args: NoArgs; answer: null };
  agent_detach: { args: NoArgs; answer: null };
  agent_reset: { args: NoArgs; answer: null };
  agent_usage: { args: { sinceMs: number }; answer: AgentUsageTotals };
  agent_tool_result: { args: { callId: string; answer: unknown }; answer: null };
  agent_note_approval: { args: { tool: string; waitMs: number; approved: boolean }; answer: null };
  agent_permission_answer: { args: { requestId: string; optionId?: string | null }; answer: null };
}

export type CommandName = keyof Commands;

/** Sums of the usage ledger's call records. */
export interface AgentUsageSums {
  calls: number;
  prompt: number;
  completion: number;
  cacheHit: number;
  reasoning: number;
}

/** The answer of `agent_usage`: every call, and those since `sinceMs`. */
export interface AgentUsageTotals {
  all: AgentUsageSums;
  since: AgentUsageSums;
  sinceMs: number;
}

/** Calls one of the core's commands with its typed arguments and answer. */
export function command<K extends CommandName>(
  name: K,
  ...args: Commands[K]["args"] extends NoArgs ? [] : [Commands[K]["args"]]
): Promise<Commands[K]["answer"]> {
  return invoke<Commands[K]["answer"]>(name, (args[0] ?? {}) as Record<string, unknown>);
}
