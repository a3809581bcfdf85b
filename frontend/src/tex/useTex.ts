import { useEffect, useState } from "react";
import { renderTex } from "./render";
import type { TexResult } from "./types";

/**
 * A formula's rendering for a component: undefined until the first result;
 * while a changed source renders, the previous result stays; a result that
 * arrives after the component changed or went away is dropped. A rendering
 * the cache already holds is given at once, in the same drawing: a figure
 * whose caption shows a slider's value gets a new caption on every frame.
 */
export function useTex(source: string, display = false): TexResult | undefined {
  return useTexWhen(true, source, display);
}

/** useTex that renders nothing while `wanted` is false. */
export function useTexWhen(wanted: boolean, source: string, display: boolean): TexResult | undefined {
  const known = wanted ? renderTex.settled(source, display) : undefined;
  const [result, setResult] = useState<TexResult | undefined>(known);
  useEffect(() => {
    if (!wanted) return;
    let current = true;
    void renderTex(source, display).then((r) => {
      if (current) setResult(r);
    });
    return () => {
      current = false;
    };
  }, [wanted, source, display]);
  return known ?? result;
}

/** Every piece's rendering, or undefined until all have arrived. */
export function useTexPieces(pieces: readonly string[]): readonly TexResult[] | undefined {
  const key = JSON.stringify(pieces);
  const [results, setResults] = useState<{ key: string; results: readonly TexResult[] }>();
  useEffect(() => {
    let current = true;
    const list: string[] = JSON.parse(key);
    if (list.length < 2) return;
    void Promise.all(list.map((p) => renderTex(p))).then((r) => {
      if (current) setResults({ key, results: r });
    });
    return () => {
      current = false;
    };
  }, [key]);
  return results?.key === key ? results.results : undefined;
}
