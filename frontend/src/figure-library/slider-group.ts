/**
 * Which slider group a figure fence joins. The fence attribute `group` makes
 * figures share sliders, but a scenario may have an option of that name (the
 * group of `cayley_graph`), and then the attribute is that option, never a
 * slider group.
 */
import { scenarioById } from "./library";

export function sliderGroupOf(attributes: Readonly<Record<string, string>>): string | undefined {
  const group = attributes.group;
  if (group === undefined || group.trim() === "") return undefined;
  const id = attributes.scenario;
  if (id !== undefined && scenarioById(id)?.params.some((p) => p.name === "group")) return undefined;
  return group;
}
