// The search page over the lessons, the packs' Lean and Mathlib.
export { forgetSearch, LIBRARY_DELAY_MS, SearchPage } from "./SearchPage";
