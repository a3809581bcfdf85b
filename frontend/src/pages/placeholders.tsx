// Stand-ins for the pages, panels and dialogs that are not built yet: each
// names what will stand in its place, and none calls the core.

import type { ReactNode } from "react";
import { useEscape } from "../shell/escape";
import { inDesktopShell } from "../shell";
import type { PanelProps } from "../shell/frame";
import type { FeedbackAbout } from "../shell/page-events";
import { IconButton } from "../shell/icons";

function Placeholder({ page, title, children }: { page: string; title: string; children: ReactNode }) {
  return (
    <section className="placeholder" data-page={page}>
      <h1>{title}</h1>
      {children}
    </section>
  );
}

export function SearchPlaceholder() {
  return (
    <Placeholder page="search" title="Search">
      <p>Searching theorems, definitions and proofs, in the lessons and in Mathlib, will be here.</p>
    </Placeholder>
  );
}

export function DeclarationPlaceholder({ module, name }: { module: string; name: string }) {
  return (
    <Placeholder page="declaration" title={name}>
      <p className="placeholder-about">in {module}</p>
      <p>The declaration’s page will be here: its statement read as mathematics, its proof and its card.</p>
    </Placeholder>
  );
}

export function DraftPlaceholder({ id, editing }: { id: string; editing: boolean }) {
  return (
    <Placeholder page={editing ? "draft-editor" : "draft"} title={editing ? "Editing a draft" : "A draft"}>
      <p className="placeholder-about">{id}</p>
      <p>
        {editing
          ? "The draft editor will be here: the Markdown source beside a live preview."
          : "The draft will be shown here: a note about it, its report and the lesson itself."}
      </p>
    </Placeholder>
  );
}

export function HelpPlaceholder({ page }: { page: string }) {
  return (
    <Placeholder page="help" title="Help">
      <p className="placeholder-about">{page}</p>
      <p>The help page “{page}” will be here.</p>
    </Placeholder>
  );
}

export function FigureGuidePlaceholder() {
  return (
    <Placeholder page="figure-guide" title="Figure guide">
      <p>The guide to the figure language will be here.</p>
    </Placeholder>
  );
}

export function FigureEditorPlaceholder({ id }: { id: string | null }) {
  return (
    <Placeholder page="figure-editor" title={id ? "Editing a figure" : "A new figure"}>
      {id && <p className="placeholder-about">{id}</p>}
      <p>The figure editor will be here: the figure’s code beside the live figure.</p>
    </Placeholder>
  );
}

export function FigureLibraryPlaceholder({ focus }: { focus: string | null }) {
  return (
    <Placeholder page="figure-library" title="Figure library">
      {focus && <p className="placeholder-about">{focus}</p>}
      <p>Figures to explore and borrow for a lesson will be here.</p>
    </Placeholder>
  );
}

function panelPlaceholder(id: string, text: string) {
  function PanelPlaceholder(_: PanelProps) {
    return (
      <div className="placeholder" data-panel={id}>
        <p>{text}</p>
      </div>
    );
  }
  return PanelPlaceholder;
}

export const panelPlaceholders = {
  tex: panelPlaceholder("tex", "The TeX scratchpad will be here: type maths, see it typeset."),
  python: panelPlaceholder("python", "The Python panel will be here: scripts with figures, written or fixed by the model."),
  plugins: panelPlaceholder("plugins", "The plug-ins panel will be here: install tools and libraries."),
  data: panelPlaceholder("data", "The data panel will be here: values computed exactly, or by Lean."),
  assistant: panelPlaceholder("assistant", "The assistant will be here: ask about this lesson."),
};

/** Closes on Escape, as every dialog of the page does. */

export function FeedbackPlaceholder({ about, page, onClose }: { about: FeedbackAbout | null; page: string | null; onClose: () => void }) {
  useEscape(onClose);
  return (
    <div className="feedback placeholder-dialog" role="dialog" aria-modal="true" aria-label="Send feedback" data-dialog="feedback">
      <h2>Send feedback</h2>
      <p>Tell us what works, what doesn't, and what you'd like: the feedback form will be here.</p>
      {page && <p className="placeholder-about">Page: {page}</p>}
      {about && <p className="placeholder-about">About: {about.what}</p>}
      <button type="button" onClick={onClose}>
        Close
      </button>
    </div>
  );
}

export function SetupPlaceholder({ focus, onClose }: { focus: "storage" | null; onClose: () => void }) {
  useEscape(onClose);
  return (
    <div className="reading-sheet setup-sheet" role="dialog" aria-label="Set up" data-dialog="setup" data-focus={focus ?? "none"}>
      <div className="sheet-head">
        <h2>Set up</h2>
        <IconButton icon="close" label="Close (Esc)" onClick={onClose} />
      </div>
      <p>Lessons, figures, TeX and references work now.</p>
      <p>Setting up Lean, Mathlib and Python will be here.</p>
      <section className="setup-storage">
        <h3>Storage</h3>
        <p>What the app keeps on this computer, with sizes, will be here.</p>
      </section>
    </div>
  );
}

export function LeanStatusPlaceholder({ onToggleSetup }: { onToggleSetup: () => void }) {
  return (
    <button
      type="button"
      className="lean-status link-button"
      data-tip="What the app sets up and keeps on this computer, with sizes"
      onClick={onToggleSetup}
    >
      {inDesktopShell() ? "Lean: its status will be shown here" : "Lean runs inside the app."}
    </button>
  );
}
