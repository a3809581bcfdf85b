// The lesson's one way to typeset a formula. Every formula of a lesson goes
// through here to the page's shared renderer (TeX with base, ams, newcommand
// and the program's \decl only: no \require, no \href, no HTML, so a formula
// never carries markup or a live address of its own).

import { renderTex, type TexResult } from "../../tex";

export type Typeset = TexResult;

const settled = new Map<string, Typeset>();
const SETTLED_LIMIT = 2000;

/** The formula typeset, display or inline; the renderer caches it. */
export function typeset(tex: string, display: boolean): Promise<Typeset> {
  const key = (display ? "D" : "I") + tex;
  return renderTex(tex, display).then((result) => {
    if (settled.size >= SETTLED_LIMIT) settled.delete(settled.keys().next().value as string);
    settled.set(key, result);
    return result;
  });
}

/** A formula already typeset, so that a redrawn view shows it at once instead of a pending step. */
export function typesetNow(tex: string, display: boolean): Typeset | undefined {
  return settled.get((display ? "D" : "I") + tex);
}
