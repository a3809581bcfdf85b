/**
 * The one MathJax set-up of the page: TeX input with base, ams, newcommand and
 * kvddecl, SVG output in New Computer Modern with the glyphs inside each SVG.
 * This module is loaded by import() on the first formula, so MathJax stays out
 * of the page's first script.
 */
import { mathjax } from "@mathjax/src/js/mathjax.js";
import { TeX } from "@mathjax/src/js/input/tex.js";
import { SVG } from "@mathjax/src/js/output/svg.js";
import { liteAdaptor, type LiteAdaptor } from "@mathjax/src/js/adaptors/liteAdaptor.js";
import type { LiteElement } from "@mathjax/src/js/adaptors/lite/Element.js";
import { RegisterHTMLHandler } from "@mathjax/src/js/handlers/html.js";
import type TexError from "@mathjax/src/js/input/tex/TexError.js";
import type { TokenMap } from "@mathjax/src/js/input/tex/TokenMap.js";
import { NewcommandTables } from "@mathjax/src/js/input/tex/newcommand/NewcommandUtil.js";
import "@mathjax/src/js/input/tex/base/BaseConfiguration.js";
import "@mathjax/src/js/input/tex/ams/AmsConfiguration.js";
import "@mathjax/src/js/input/tex/newcommand/NewcommandConfiguration.js";
import { MathJaxNewcmFont } from "@mathjax/mathjax-newcm-font/js/svg.js";
import "./kvddecl";
import { loadFontFile } from "./font-files";
import type { TexResult } from "./types";

/** A conversion's outcome; `lasting` is false when it failed for a reason other than the TeX. */
export interface Conversion {
  readonly result: TexResult;
  readonly lasting: boolean;
}

export interface Renderer {
  convert(source: string, display: boolean): Promise<Conversion>;
}

const USER_DEFINITIONS = [NewcommandTables.NEW_COMMAND, NewcommandTables.NEW_DELIMITER, NewcommandTables.NEW_ENVIRONMENT];

/**
 * A formula is named by its TeX on the element the page puts it in, so the
 * drawing itself is no image of its own and is hidden from screen readers;
 * a drawing with a \decl link in it stays readable, so the link can be
 * reached and followed.
 */
function hideDrawing(adaptor: LiteAdaptor, svg: LiteElement): void {
  adaptor.removeAttribute(svg, "role");
  if (adaptor.tags(svg, "a").length === 0) adaptor.setAttribute(svg, "aria-hidden", "true");
}

export function createRenderer(): Renderer {
  mathjax.asyncLoad = loadFontFile;
  const adaptor = liteAdaptor();
  RegisterHTMLHandler(adaptor);
  const errors: string[] = [];
  const tex = new TeX({
    packages: ["base", "ams", "newcommand", "kvddecl"],
    formatError(jax: TeX<unknown, unknown, unknown>, err: TexError) {
      errors.push(err.message);
      return jax.formatError(err);
    },
  });
  const svg = new SVG({ fontData: MathJaxNewcmFont, fontCache: "local", linebreaks: { inline: false } });
  const doc = mathjax.document("", { InputJax: tex, OutputJax: svg });

  // Definitions made by \def or \newcommand would otherwise stay in the
  // input's tables and change every later formula of the page.
  const forgetDefinitions = (): void => {
    for (const name of USER_DEFINITIONS) {
      const table = tex.parseOptions.handlers.retrieve(name) as TokenMap & { map?: Map<string, unknown> };
      table.map?.clear();
    }
    tex.reset();
  };

  return {
    async convert(source, display) {
      try {
        // A glyph from a range not loaded yet makes MathJax throw a retry;
        // the whole conversion then runs again once the range is in.
        const node = await mathjax.handleRetriesFor(() => {
          errors.length = 0;
          forgetDefinitions();
          return doc.convert(source, { display });
        });
        if (errors.length > 0) return { result: { ok: false, error: errors.join("; ") }, lasting: true };
        hideDrawing(adaptor, adaptor.firstChild(node) as LiteElement);
        return { result: { ok: true, svg: adaptor.innerHTML(node) }, lasting: true };
      } catch (err) {
        return { result: { ok: false, error: err instanceof Error ? err.message : String(err) }, lasting: false };
      }
    },
  };
}
