// The five themes, the reading settings' typefaces, bounds, patterns and
// swatches. Every colour is "#rrggbb".

export type ThemeId = "paper" | "lumen" | "garden" | "night" | "ink";
export type ThemeChoice = ThemeId | "system";

export const CANVAS_NAMES = ["bg", "panel", "surface", "fg", "muted", "line", "link", "error", "good", "warn"] as const;
export type CanvasName = (typeof CANVAS_NAMES)[number];

/** The numbered blocks that take colours, in the order the reading sheet lists them. */
export const BLOCK_KINDS = [
  "definition",
  "theorem",
  "lemma",
  "proposition",
  "corollary",
  "example",
  "algorithm",
  "remark",
  "proof",
] as const;
export type BlockKind = (typeof BLOCK_KINDS)[number];

/** A block kind's name in the plural, as messages use it. */
export const BLOCK_PLURALS: Record<BlockKind, string> = {
  definition: "Definitions",
  theorem: "Theorems",
  lemma: "Lemmas",
  proposition: "Propositions",
  corollary: "Corollaries",
  example: "Examples",
  algorithm: "Algorithms",
  remark: "Remarks",
  proof: "Proofs",
};

export const FIGURE_NAMES = [
  "ink",
  "accent",
  "secondary",
  "green",
  "red",
  "purple",
  "orange",
  "muted",
  "grid",
  "neutral",
  "shadow",
] as const;
export type FigureName = (typeof FIGURE_NAMES)[number];

export type Canvas = Record<CanvasName, string>;
export type Blocks = Record<BlockKind, string>;

export interface Theme {
  readonly id: ThemeId;
  readonly name: string;
  readonly blurb: string;
  readonly dark: boolean;
  readonly canvas: Canvas;
  readonly blocks: Blocks;
  readonly figure: Record<FigureName, string>;
  readonly font: string;
}

const GROTESK = "'Inter', -apple-system, BlinkMacSystemFont, 'Helvetica Neue', ui-sans-serif, system-ui, sans-serif";

/** The five themes, in the menu's order. */
export const THEMES: readonly Theme[] = [
  {
    id: "paper",
    name: "Paper",
    blurb: "Warm ivory, set in Charter: a well-made textbook.",
    dark: false,
    font: "'Charter', 'Iowan Old Style', 'Palatino', Georgia, ui-serif, serif",
    canvas: {
      bg: "#f7f3ea",
      panel: "#eee8da",
      surface: "#fffdf8",
      fg: "#24211c",
      muted: "#6c6558",
      line: "#e0d8c6",
      link: "#2b57a3",
      error: "#a8281c",
      good: "#2a7240",
      warn: "#8a5a00",
    },
    blocks: {
      definition: "#21705f",
      theorem: "#2f4f9e",
      lemma: "#3d63a8",
      proposition: "#5d3f9c",
      corollary: "#36589a",
      proof: "#6c6558",
      example: "#97561a",
      remark: "#56616e",
      algorithm: "#a34430",
    },
    figure: {
      ink: "#24211c",
      accent: "#2b57a3",
      secondary: "#c0602d",
      green: "#2d8752",
      red: "#c03a31",
      purple: "#7150b6",
      orange: "#d4851e",
      muted: "#8a8376",
      grid: "#e5ddcc",
      neutral: "#cec6b5",
      shadow: "#1d1b17",
    },
  },
  {
    id: "lumen",
    name: "Lumen",
    blurb: "Crisp white, cobalt and coral, grotesk type: a clear screen.",
    dark: false,
    font: GROTESK,
    canvas: {
      bg: "#f6f7f9",
      panel: "#eceff4",
      surface: "#ffffff",
      fg: "#161a20",
      muted: "#56606e",
      line: "#dde2ea",
      link: "#1d5bd0",
      error: "#c0182f",
      good: "#13774a",
      warn: "#935b00",
    },
    blocks: {
      definition: "#0b7069",
      theorem: "#1d5bd0",
      lemma: "#2a5ec0",
      proposition: "#6d35c4",
      corollary: "#2558c0",
      proof: "#56606e",
      example: "#975000",
      remark: "#56606e",
      algorithm: "#b0341e",
    },
    figure: {
      ink: "#161a20",
      accent: "#1d5bd0",
      secondary: "#e2603a",
      green: "#18924f",
      red: "#d42f3a",
      purple: "#7a44d8",
      orange: "#e8901a",
      muted: "#8d95a3",
      grid: "#e8ebf0",
      neutral: "#ccd1d9",
      shadow: "#11151b",
    },
  },
  {
    id: "garden",
    name: "Garden",
    blurb: "Botanical light, pine and honey, set in a humanist face.",
    dark: false,
    font: "'Seravek', 'Avenir Next', 'Gill Sans', ui-sans-serif, system-ui, sans-serif",
    canvas: {
      bg: "#f3f5ef",
      panel: "#e7ebe1",
      surface: "#fcfdf9",
      fg: "#1e2620",
      muted: "#5b675c",
      line: "#d6dccd",
      link: "#256a52",
      error: "#a8302a",
      good: "#26703f",
      warn: "#8a5d0a",
    },
    blocks: {
      definition: "#256a52",
      theorem: "#8a5a0c",
      lemma: "#835808",
      proposition: "#5f4e9a",
      corollary: "#7f5a14",
      proof: "#5b675c",
      example: "#a24c29",
      remark: "#45636f",
      algorithm: "#356582",
    },
    figure: {
      ink: "#1e2620",
      accent: "#2f7a5e",
      secondary: "#c48a24",
      green: "#3a8f4d",
      red: "#c0453a",
      purple: "#6e5aa8",
      orange: "#d0802a",
      muted: "#879285",
      grid: "#e1e6da",
      neutral: "#c9d0c1",
      shadow: "#151a16",
    },
  },
  {
    id: "night",
    name: "Night",
    blurb: "Northern slate, ice blue and ember: for reading after dark.",
    dark: true,
    font: GROTESK,
    canvas: {
      bg: "#131a21",
      panel: "#19232c",
      surface: "#1d2833",
      fg: "#e2ecf1",
      muted: "#95a6b3",
      line: "#2b3844",
      link: "#8ec4e8",
      error: "#ff8a80",
      good: "#72d495",
      warn: "#f2bb5e",
    },
    blocks: {
      definition: "#6fd0b6",
      theorem: "#8ec4e8",
      lemma: "#a6d2ef",
      proposition: "#c3a7f6",
      corollary: "#9ccaee",
      proof: "#95a6b3",
      example: "#f2a66d",
      remark: "#a9b6c2",
      algorithm: "#f38d70",
    },
    figure: {
      ink: "#e2ecf1",
      accent: "#7fb8e2",
      secondary: "#f09a64",
      green: "#6fd39a",
      red: "#ff8077",
      purple: "#b9a0ff",
      orange: "#ffb35c",
      muted: "#8d9aa6",
      grid: "#25313c",
      neutral: "#93a0ad",
      shadow: "#05080b",
    },
  },
  {
    id: "ink",
    name: "Ink",
    blurb: "Studio charcoal, violet and amber, set in Avenir.",
    dark: true,
    font: "'Avenir Next', 'Avenir', 'Futura', ui-sans-serif, system-ui, sans-serif",
    canvas: {
      bg: "#1a1a1e",
      panel: "#222227",
      surface: "#26262c",
      fg: "#ececf0",
      muted: "#a2a2ad",
      line: "#35353d",
      link: "#b6a9ff",
      error: "#ff8f86",
      good: "#7ad79a",
      warn: "#f3bf63",
    },
    blocks: {
      definition: "#7fd3c3",
      theorem: "#b6a9ff",
      lemma: "#c9bfff",
      proposition: "#ff9fbb",
      corollary: "#c1b4ff",
      proof: "#a2a2ad",
      example: "#f3b354",
      remark: "#aab4c3",
      algorithm: "#ff9f7c",
    },
    figure: {
      ink: "#ececf0",
      accent: "#a596ff",
      secondary: "#f3b354",
      green: "#72d6a0",
      red: "#ff7f86",
      purple: "#d29bff",
      orange: "#ffb35c",
      muted: "#8f8f9a",
      grid: "#2e2e35",
      neutral: "#9a9aa6",
      shadow: "#060608",
    },
  },
];

/** The theme with an id, if there is one. */
export function themeById(id: string): Theme | undefined {
  return THEMES.find((t) => t.id === id);
}

export type TypefaceId =
  | "charter"
  | "palatino"
  | "georgia"
  | "iowan"
  | "times"
  | "system"
  | "helvetica"
  | "avenir"
  | "seravek"
  | "verdana"
  | "atkinson";

export interface Typeface {
  readonly id: TypefaceId;
  readonly name: string;
  readonly kind: "serif" | "sans";
  readonly stack: string;
  readonly note: string;
}

/** The reading settings' typefaces, in the order they are offered. */
export const TYPEFACES: readonly Typeface[] = [
  {
    id: "charter",
    name: "Charter",
    kind: "serif",
    stack: "'Charter', 'Bitstream Charter', 'Charis SIL', Cambria, Georgia, serif",
    note: "a sturdy book serif, clear at small sizes",
  },
  {
    id: "palatino",
    name: "Palatino",
    kind: "serif",
    stack: "'Palatino', 'Palatino Linotype', 'Book Antiqua', 'TeX Gyre Pagella', 'URW Palladio L', serif",
    note: "the classic of mathematics books",
  },
  {
    id: "georgia",
    name: "Georgia",
    kind: "serif",
    stack: "Georgia, 'DejaVu Serif', 'Noto Serif', serif",
    note: "a serif drawn for screens",
  },
  {
    id: "iowan",
    name: "Iowan Old Style",
    kind: "serif",
    stack: "'Iowan Old Style', 'Palatino', 'Palatino Linotype', Georgia, serif",
    note: "warm, old-style figures",
  },
  {
    id: "times",
    name: "Times",
    kind: "serif",
    stack: "'Times New Roman', Times, 'Liberation Serif', 'TeX Gyre Termes', serif",
    note: "compact, close to a journal page",
  },
  {
    id: "system",
    name: "System sans",
    kind: "sans",
    stack: "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Cantarell, 'Noto Sans', sans-serif",
    note: "your system's own face",
  },
  {
    id: "helvetica",
    name: "Helvetica",
    kind: "sans",
    stack: "'Helvetica Neue', Helvetica, Arial, 'Liberation Sans', sans-serif",
    note: "neutral and familiar",
  },
  {
    id: "avenir",
    name: "Avenir",
    kind: "sans",
    stack: "'Avenir Next', Avenir, 'Segoe UI', 'Noto Sans', sans-serif",
    note: "round and calm",
  },
  {
    id: "seravek",
    name: "Seravek",
    kind: "sans",
    stack: "Seravek, 'Gill Sans Nova', 'Gill Sans', Calibri, 'Noto Sans', sans-serif",
    note: "humanist, friendly",
  },
  {
    id: "verdana",
    name: "Verdana",
    kind: "sans",
    stack: "Verdana, 'DejaVu Sans', 'Bitstream Vera Sans', sans-serif",
    note: "wide letters, the easiest to tell apart on screen",
  },
  {
    id: "atkinson",
    name: "Atkinson Hyperlegible",
    kind: "sans",
    stack: "'Atkinson Hyperlegible Next', 'Atkinson Hyperlegible', Verdana, sans-serif",
    note: "drawn for low vision: free from the Braille Institute",
  },
];

export function typefaceById(id: string): Typeface | undefined {
  return TYPEFACES.find((t) => t.id === id);
}

export interface Bound {
  readonly min: number;
  readonly max: number;
  readonly step: number;
  readonly fallback: number;
}

/** Bounds of the type settings: size in px, leading as a factor, line length in px. */
export const TYPE_BOUNDS: { readonly size: Bound; readonly leading: Bound; readonly width: Bound } = {
  size: { min: 14, max: 22, step: 0.5, fallback: 16.5 },
  leading: { min: 1.3, max: 2.2, step: 0.05, fallback: 1.6 },
  width: { min: 560, max: 1100, step: 20, fallback: 780 },
};

export type PatternId = "none" | "dots" | "grid" | "ruled";

export const PATTERNS: readonly { readonly id: PatternId; readonly name: string }[] = [
  { id: "none", name: "Plain" },
  { id: "dots", name: "Dots" },
  { id: "grid", name: "Grid" },
  { id: "ruled", name: "Ruled" },
];

export interface Swatch {
  readonly name: string;
  readonly colour: string;
}

/** Swatches the reading sheet offers, for light and for dark themes. */
export const SWATCHES: {
  readonly text: { readonly light: readonly Swatch[]; readonly dark: readonly Swatch[] };
  readonly page: { readonly light: readonly Swatch[]; readonly dark: readonly Swatch[] };
} = {
  text: {
    light: [
      { name: "Soft black", colour: "#1d1d1f" },
      { name: "Ink blue", colour: "#16243f" },
      { name: "Sepia", colour: "#3a2c20" },
      { name: "Graphite", colour: "#2f3338" },
    ],
    dark: [
      { name: "Paper white", colour: "#f2f2ef" },
      { name: "Warm white", colour: "#efe4d2" },
      { name: "Moonlight", colour: "#dbe6ef" },
      { name: "Soft grey", colour: "#cfd3d8" },
    ],
  },
  page: {
    light: [
      { name: "White", colour: "#ffffff" },
      { name: "Cream", colour: "#fbf6e9" },
      { name: "Sepia", colour: "#f4ecd8" },
      { name: "Mint", colour: "#eef6f0" },
    ],
    dark: [
      { name: "Charcoal", colour: "#1b1c1f" },
      { name: "Deep blue", colour: "#121a26" },
      { name: "Night green", colour: "#141c18" },
      { name: "Black", colour: "#0b0b0c" },
    ],
  },
};
