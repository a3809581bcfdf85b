import { Fragment, useMemo, type MouseEvent } from "react";
import { breakTex } from "./breaking";
import { formulaName } from "./formula-name";
import type { TexResult } from "./types";
import { useTexPieces, useTexWhen } from "./useTex";

export interface TexViewProps {
  readonly source: string;
  readonly display?: boolean;
  /** Keep the formula in one piece even when it is long. */
  readonly whole?: boolean;
}

// A click on a \decl link inside a formula follows the link and nothing else:
// the paragraph or card around the formula must not take it as its own click.
function keepLinkClicks(event: MouseEvent): void {
  if ((event.target as Element).closest?.("a")) event.stopPropagation();
}

function Whole({ source, display, result }: { source: string; display: boolean; result: TexResult | undefined }) {
  const cls = display ? "tex display" : "tex";
  if (!result) return <span className={`${cls} pending`}>{source}</span>;
  if (!result.ok) {
    return (
      <span className={`${cls} tex-error`} title={source}>
        {result.error}
      </span>
    );
  }
  return (
    <span className={cls} {...formulaName(source, result.svg)} onClick={keepLinkClicks} dangerouslySetInnerHTML={{ __html: result.svg }} />
  );
}

/** A formula; a long one wraps in pieces broken at relations, operators and commas. */
export function TexView({ source, display = false, whole = false }: TexViewProps) {
  const broken = useMemo(() => breakTex(source, display, whole), [source, display, whole]);
  const pieces = useMemo(
    () => (display ? broken.pieces.map((p) => `\\displaystyle ${p}`) : broken.pieces),
    [broken, display],
  );
  const results = useTexPieces(pieces);
  const shown = results?.every((r) => r.ok) ? (results as readonly Extract<TexResult, { ok: true }>[]) : undefined;
  // The whole formula is rendered only when it is what will be shown.
  const wholeResult = useTexWhen(pieces.length < 2 || (results !== undefined && !shown), source, display);
  if (pieces.length > 1 && shown) {
    const cls = ["tex-wrap", display && "display", broken.tag !== undefined && "tagged"].filter(Boolean).join(" ");
    return (
      <span className={cls} {...formulaName(source, ...shown.map((r) => r.svg))} onClick={keepLinkClicks}>
        {shown.map((r, i) => (
          <Fragment key={i}>
            {i > 0 && " "}
            <span className="tex" dangerouslySetInnerHTML={{ __html: r.svg }} />
          </Fragment>
        ))}
        {broken.tag !== undefined && <span className="tex-tag">({broken.tag})</span>}
      </span>
    );
  }
  return <Whole source={source} display={display} result={wholeResult} />;
}
