// Ids that a lesson's text gives (`{#root}`, `#fig:one`, reference keys) are
// the author's, so in the page they carry a prefix: a lesson can never take
// the id of one of the page's own elements. Links keep the author's id
// ("#thm:mvt"); an anchor is looked up through the prefix first.

export const DOC_ID_PREFIX = "doc-";

/** The element id of a lesson's own id. */
export function docId(id: string): string {
  return DOC_ID_PREFIX + id;
}

/** The element an anchor names: a lesson's element first, else the page's own. */
export function findAnchor(id: string, root: Pick<Document, "getElementById"> = document): HTMLElement | null {
  return root.getElementById(docId(id)) ?? root.getElementById(id);
}
