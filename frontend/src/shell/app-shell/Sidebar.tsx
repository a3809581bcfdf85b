import type { ReactNode } from "react";
import type { DraftSummary } from "../../pages/drafts";
import type { Pack } from "../../lesson/packs";
import { Icon, IconButton } from "../icons";
import { shortcutText } from "../keys";
import { ThemePicker } from "../theme";
import { navigate } from "../frame/navigation";
import { PANELS } from "../frame/panels";
import type { PanelId } from "../frame/routes";

export interface SidebarProps {
  readonly packs: readonly Pack[];
  readonly route: string;
  /** The drafts list; nothing outside the desktop program, where the drafts group is absent. */
  readonly drafts: readonly DraftSummary[] | null;
  readonly openPanels: ReadonlySet<PanelId>;
  /** The assistant is answering: its button carries a badge. */
  readonly answering?: boolean;
  readonly onTogglePanel: (id: PanelId) => void;
  readonly onNewDraft: () => void;
  readonly onImportDraft: () => void;
  readonly onSetup: () => void;
  readonly onFeedback: () => void;
  readonly leanStatus: ReactNode;
}

const TOOL_PANELS_BEFORE: readonly PanelId[] = ["assistant", "python", "data", "tex"];

/**
 * The ids of drafts whose title another draft also has (an imported copy
 * beside its original): those show their id after the title, to tell them
 * apart.
 */
export function sharedTitles(drafts: readonly DraftSummary[]): ReadonlySet<string> {
  const byTitle = new Map<string, string[]>();
  for (const draft of drafts) byTitle.set(draft.title, [...(byTitle.get(draft.title) ?? []), draft.id]);
  return new Set([...byTitle.values()].filter((ids) => ids.length > 1).flat());
}

const active = (on: boolean, base = ""): string => [base, on ? "active" : ""].filter(Boolean).join(" ");

function Logo() {
  return (
    <span className="logo" aria-hidden="true">
      <svg viewBox="0 0 24 24" width="20" height="20">
        <path d="M12 4a8 8 0 1 0 5.3 14L20 20.5M9 12.5l2.2 2.2L15.5 10" fill="none" stroke="currentColor" strokeWidth="2.2" strokeLinecap="round" strokeLinejoin="round" />
      </svg>
    </span>
  );
}

/** The navigation down the window's left side: search, the packs' lessons, the drafts, the tools and the theme. */
export function Sidebar(props: SidebarProps) {
  const { packs, route, drafts, openPanels, onTogglePanel } = props;
  const panelButton = (id: PanelId) => {
    const panel = PANELS[id];
    const open = openPanels.has(id);
    const button = (
      <IconButton
        key={id}
        icon={panel.icon}
        text={panel.title}
        label={`${open ? "Hide" : "Show"} ${panel.description}`}
        aria-pressed={open}
        className={active(open)}
        onClick={() => onTogglePanel(id)}
      />
    );
    if (id !== "assistant" || !props.answering) return button;
    return (
      <span key={id} className="tool-answering">
        {button}
        <span className="badge">answering</span>
      </span>
    );
  };
  const search = shortcutText("K");
  const shared = sharedTitles(drafts ?? []);

  return (
    <nav className="sidebar" aria-label="Lessons">
      {/* The list scrolls; the footer under it stays in view. */}
      <div className="sidebar-list">
        <div className="brand">
          <Logo />
          <h1 className="brand-name">Quorvane</h1>
        </div>
        <button
          type="button"
          className={active(route === "search", "search-open")}
          data-tip={`Search theorems, definitions and proofs (${search})`}
          aria-current={route === "search" ? "page" : undefined}
          onClick={() => void navigate("search")}
        >
          <Icon name="search" />
          <span>Search</span>
          <kbd>{search}</kbd>
        </button>

        {packs.map((pack) => (
          <div className="pack" key={pack.id}>
            <div className="pack-name">{pack.title}</div>
            {pack.lessons.map((lesson) => (
              <button
                key={lesson.id}
                type="button"
                className={active(route === lesson.id, "lesson-link")}
                aria-current={route === lesson.id ? "page" : undefined}
                onClick={() => void navigate(lesson.id)}
              >
                {lesson.title}
              </button>
            ))}
          </div>
        ))}

        {drafts && (
          <div className="group drafts">
            <div className="group-name">Drafts</div>
            {drafts.map((draft) => {
              const on = route === `draft/${draft.id}` || route === `draft/${draft.id}/edit`;
              const byAssistant = draft.author === "assistant";
              return (
                <button
                  key={draft.id}
                  type="button"
                  className={active(on, "draft-link")}
                  aria-current={on ? "page" : undefined}
                  data-tip={byAssistant ? "Written by the assistant; not checked" : undefined}
                  onClick={() => void navigate(`draft/${draft.id}`)}
                >
                  <span className="draft-title">
                    {draft.title}
                    {shared.has(draft.id) && <span className="draft-id"> · {draft.id}</span>}
                  </span>
                  {byAssistant && <span className="badge">assistant</span>}
                </button>
              );
            })}
            <div className="group-actions">
              <IconButton icon="fileAdd" text="New" label="Write a new lesson of your own" onClick={props.onNewDraft} />
              <IconButton
                icon="fileImport"
                text="Import…"
                label="Import a lesson: an .kvd bundle or a Markdown file"
                onClick={props.onImportDraft}
              />
            </div>
          </div>
        )}

        <div className="group tools">
          <div className="group-name">Tools</div>
          {TOOL_PANELS_BEFORE.map(panelButton)}
          <IconButton
            icon="figures"
            text="Figure library"
            label="Figures to explore and borrow for a lesson"
            className={active(route === "figures" || route.startsWith("figures/"))}
            onClick={() => void navigate("figures")}
          />
          {panelButton("plugins")}
          <IconButton
            icon="gear"
            text="Setup"
            label="Set up Lean and Mathlib, see what the app keeps, or uninstall"
            onClick={props.onSetup}
          />
          <IconButton
            icon="help"
            text="Help"
            label="How to use the app, and the reference for driving it with lessons, figures, Python and Lean"
            className={active(route === "help" || route.startsWith("help/"))}
            onClick={() => void navigate("help")}
          />
          <IconButton
            icon="mail"
            text="Feedback"
            label="Tell us what works, what doesn't, and what you'd like"
            onClick={props.onFeedback}
          />
        </div>
      </div>

      <footer className="sidebar-foot">
        <ThemePicker />
        {props.leanStatus}
      </footer>
    </nav>
  );
}
