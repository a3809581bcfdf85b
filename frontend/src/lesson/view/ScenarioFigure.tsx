// A figure fence that names a scenario of the figure library: the scenario's
// figure built from the fence's attributes, the fence's own lines after it.
import { figureFromFence, sliderGroupOf } from "../../figure-library";
import { FigureView } from "../../figure-view";
import type { FenceFacts } from "..";
import { FigureProblem } from "./FigureProblem";

export function ScenarioFigure({ id, facts, body }: { id?: string; facts: FenceFacts | undefined; body: string }) {
  const made = figureFromFence(body, facts?.attrs ?? {});
  if ("error" in made) return <FigureProblem id={id} facts={facts} error={made.error} />;
  if (!made.source.trim()) return <FigureProblem id={id} facts={facts} />;
  return <FigureView source={made.source} caption={facts?.attrs.caption} number={facts?.number} id={id} group={sliderGroupOf(facts?.attrs ?? {})} />;
}
