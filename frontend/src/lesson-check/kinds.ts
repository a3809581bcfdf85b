/** Kinds of searchable items: their groups, their order for ties and their colours. */

export const KIND_GROUPS = [
  { id: "statements", label: "Theorems", kinds: ["theorem", "lemma", "proposition", "corollary", "axiom"] },
  {
    id: "definitions",
    label: "Definitions",
    kinds: ["definition", "def", "abbrev", "structure", "class", "inductive", "instance", "opaque", "constructor"],
  },
  { id: "proofs", label: "Proofs", kinds: ["proof"] },
  { id: "examples", label: "Examples", kinds: ["example", "remark", "note"] },
  { id: "algorithms", label: "Algorithms", kinds: ["algorithm"] },
  { id: "equations", label: "Equations", kinds: ["equation"] },
  { id: "figures", label: "Figures", kinds: ["figure"] },
  { id: "sections", label: "Sections", kinds: [] },
] as const;

export type KindGroup = (typeof KIND_GROUPS)[number]["id"];

const GROUP_OF = new Map<string, KindGroup>(KIND_GROUPS.flatMap((g) => g.kinds.map((k): [string, KindGroup] => [k, g.id])));

/** The group of a kind: everything not named elsewhere is a section. */
export function kindGroup(kind: string): KindGroup {
  return GROUP_OF.get(kind) ?? "sections";
}

/** How many kinds fall in each group. */
export function groupCounts(kinds: Iterable<string>): Record<KindGroup, number> {
  const counts = Object.fromEntries(KIND_GROUPS.map((g) => [g.id, 0])) as Record<KindGroup, number>;
  for (const kind of kinds) counts[kindGroup(kind)]++;
  return counts;
}

/** The order of kinds among entries that score the same. */
export const KIND_ORDER = [
  "theorem", "lemma", "proposition", "corollary", "definition", "def", "algorithm", "example", "remark", "proof", "equation",
  "figure", "section",
] as const;

/** A kind's place in the tie order; kinds outside it come after all of them. */
export function kindPlace(kind: string): number {
  const place = (KIND_ORDER as readonly string[]).indexOf(kind);
  return place < 0 ? KIND_ORDER.length : place;
}

const OWN_COLOUR: ReadonlySet<string> = new Set([
  "theorem", "lemma", "proposition", "corollary", "definition", "proof", "example", "remark", "algorithm",
]);

/** The style variable a kind is coloured with. */
export function kindColour(kind: string): string {
  if (OWN_COLOUR.has(kind)) return `var(--env-${kind})`;
  const group = kindGroup(kind);
  if (group === "definitions") return "var(--env-definition)";
  if (group === "statements") return "var(--env-theorem)";
  return "var(--env-remark)";
}
