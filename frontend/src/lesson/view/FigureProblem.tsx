import type { FenceFacts } from "..";

/** A figure fence with nothing to draw: its number, caption and, in place of the picture, why. */
export function FigureProblem({ id, facts, error }: { id?: string; facts: FenceFacts | undefined; error?: string }) {
  const attrs = facts?.attrs ?? {};
  return (
    <figure className="kvd-figure" id={id} data-group={attrs.group}>
      {error !== undefined && (
        <ul className="fig-errors">
          <li>{error}</li>
        </ul>
      )}
      <figcaption>
        <strong className="fig-label">Figure {facts?.number ?? ""}.</strong>
        {attrs.caption ? ` ${attrs.caption}` : null}
      </figcaption>
    </figure>
  );
}
