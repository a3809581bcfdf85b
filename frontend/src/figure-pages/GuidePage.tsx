// The figure guide: a navigation line, then the guide drawn as a lesson, so
// that every figure in it is live.

import { useMemo } from "react";
import { LessonView } from "../lesson/view";
import { figureGuideText } from "./guide-text";
import "./figure-pages.css";

export function FigureGuidePage() {
  const source = useMemo(() => figureGuideText(), []);
  return (
    <section className="figure-pages figure-guide" data-page="figure-guide">
      <nav className="figure-nav">
        <a href="#/figures">← The figure library</a>
        <a href="#/figures/make">Make a figure</a>
      </nav>
      <LessonView source={source} bibliography={{}} untrusted />
    </section>
  );
}
