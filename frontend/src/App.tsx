import { useEffect } from "react";
import { loadPacks, preloadLikelyParts, programParts } from "./pages";
import { Shell } from "./shell/app-shell";

const packs = loadPacks();

/** The page: the shell with the packs built into it and the program's parts. */
export function App() {
  useEffect(preloadLikelyParts, []);
  return <Shell packs={packs} parts={programParts} />;
}
