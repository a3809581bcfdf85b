// The draft editor's benchmark page, over the fake core: the editor on a
// draft, and the lesson view alone drawing a text, one at a time in the same
// root, driven by bench/draft_editor.mjs through `window.__DRAFT_BENCH__`.
import "../../index.css";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { installFakeCore } from "../../shell/fake-core";
import { LessonView } from "../../lesson/view";
import { DraftEditor } from "..";

declare global {
  interface Window {
    __DRAFT_BENCH__?: {
      /** Shows the editor on a draft with this text. */
      editor(text: string): void;
      /** Shows the lesson view alone, drawing this text. */
      view(text: string): void;
    };
  }
}

installFakeCore({ answers: { draft_versions: [], ask: false, say: null, tell: null, drafts_list: [] } });
const root = createRoot(document.getElementById("root")!);
let drafts = 0;

window.__DRAFT_BENCH__ = {
  editor(text) {
    drafts++;
    flushSync(() =>
      root.render(<DraftEditor key={`d-${drafts}`} draft={{ id: `bench-${drafts}`, source: text, meta: {}, references: [] }} onClose={() => {}} />),
    );
  },
  view(text) {
    flushSync(() => root.render(<LessonView source={text} untrusted editable />));
  },
};
document.documentElement.dataset.rendered = "true";
