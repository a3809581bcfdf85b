/** What a formula's rendering gives: its SVG markup, or why there is none. */
export type TexResult = { readonly ok: true; readonly svg: string } | { readonly ok: false; readonly error: string };
