import { useEffect, useState } from "react";
import { formulaName } from "../../tex";
import { type Typeset, typeset, typesetNow } from "./typeset";

/**
 * One formula: the source text while it is typeset, then its SVG; a TeX
 * error shows the error with the source as its tooltip. The SVG is MathJax's
 * own output from a TeX parse, never the lesson's text; the TeX is its name
 * for a screen reader.
 */
export function Formula({ tex, display = false }: { tex: string; display?: boolean }) {
  const [result, setResult] = useState<{ tex: string; display: boolean; done: Typeset } | null>(() => {
    const done = typesetNow(tex, display);
    return done ? { tex, display, done } : null;
  });
  useEffect(() => {
    let live = true;
    void typeset(tex, display).then((done) => {
      if (live) setResult((seen) => (seen?.done === done ? seen : { tex, display, done }));
    });
    return () => {
      live = false;
    };
  }, [tex, display]);

  const shown = result && result.tex === tex && result.display === display ? result.done : null;
  const kind = display ? "tex display" : "tex";
  if (!shown) return <span className={`${kind} pending`}>{tex}</span>;
  if (!shown.ok) {
    return (
      <span className="tex-error" title={tex} role="note">
        {shown.error}
      </span>
    );
  }
  return <span className={kind} {...formulaName(tex, shown.svg)} dangerouslySetInnerHTML={{ __html: shown.svg }} />;
}
