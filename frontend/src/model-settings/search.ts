// The model picker's search over a service's models, and how a row reads.

import type { ModelEntry } from "./models";
import { contextText } from "./settings";

/** How many rows the picker shows at most. */
export const PICKER_ROWS = 60;

/** A model's rank for a query: 0 exact id, 1 id starting with it, 2 a part of the id starting with its first word, else 3. */
export function rankModel(model: ModelEntry, query: string, firstWord: string): number {
  const id = model.id.toLowerCase();
  if (id === query) return 0;
  if (id.startsWith(query)) return 1;
  if (id.split(/[/\-:.]/).some((part) => part.startsWith(firstWord))) return 2;
  return 3;
}

/**
 * The models matching a typed query, best first (ties keep the list's
 * order). Every word of the query (split at blanks and "/") must occur in
 * the model's id and name, or be "free" for a free model.
 */
export function searchModels(models: readonly ModelEntry[], typed: string): ModelEntry[] {
  const query = typed.trim().toLowerCase();
  if (query === "") return [...models];
  const words = query.split(/[\s/]+/).filter((word) => word !== "");
  if (words.length === 0) return [...models];
  const ranked: { model: ModelEntry; rank: number; index: number }[] = [];
  models.forEach((model, index) => {
    const text = `${model.id} ${model.name ?? ""}`.toLowerCase() + (model.free ? " free" : "");
    if (words.every((word) => text.includes(word))) ranked.push({ model, rank: rankModel(model, query, words[0]), index });
  });
  ranked.sort((a, b) => a.rank - b.rank || a.index - b.index);
  return ranked.map((entry) => entry.model);
}

/** A price per million tokens: whole dollars from 10 on, else at most two decimals. */
export function priceText(amount: number): string {
  return amount >= 10 ? `$${Math.round(amount)}` : `$${Number(amount.toFixed(2))}`;
}

/** A row's details: the name when it differs from the id, the context size and the prices. */
export function modelDetails(model: ModelEntry): string {
  const details: string[] = [];
  if (model.name && model.name !== model.id) details.push(model.name);
  if (model.context) details.push(`${contextText(model.context)} tokens of context`);
  if (!model.free && model.promptPerM !== undefined && model.completionPerM !== undefined) {
    details.push(`${priceText(model.promptPerM)} / ${priceText(model.completionPerM)}`);
  }
  return details.join(" · ");
}

/** The line under the model field about the chosen model, when the list knows its context or that it is free. */
export function chosenModelNote(models: readonly ModelEntry[], id: string): string {
  const model = models.find((entry) => entry.id === id);
  if (!model || (!model.context && !model.free)) return "";
  const parts: string[] = [];
  if (model.context) parts.push(`${contextText(model.context)} tokens of context`);
  return parts.join("") + (model.free ? (parts.length ? " · free" : "free") : "");
}
