// Drafts: the draft page, the draft editor with editing in place, and the
// cite panel.
export { DraftPage, DraftNote, LeanSummary, ReportLine, type DraftPageProps } from "./DraftPage";
export { DraftEditor, type DraftEditorProps } from "./DraftEditor";
export { CitePanel, type CitePanelProps } from "./CitePanel";
export { TEMPLATES, insertTemplate, type DraftTemplate } from "./templates";
