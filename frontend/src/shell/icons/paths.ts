// The program's icons on a 24 by 24 grid: strokes drawn with rounded ends,
// most over a translucent filled layer ("soft"), some with filled accents
// ("solid").

export interface IconDrawing {
  /** The translucent layer under the strokes. */
  readonly soft?: string;
  /** The strokes. */
  readonly line: string;
  /** Filled accents over the strokes. */
  readonly solid?: string;
}

/** A circle as path data. */
const circle = (cx: number, cy: number, r: number): string =>
  `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0z`;

const dots = (r: number, ...centres: [number, number][]): string => centres.map(([x, y]) => circle(x, y, r)).join("");

const BUBBLE = "M5 4.5h14a2 2 0 0 1 2 2v8.5a2 2 0 0 1-2 2h-7l-4.5 3.5v-3.5H5a2 2 0 0 1-2-2V6.5a2 2 0 0 1 2-2z";
const SHEET = "M6 3h8l4 4v14H6z";

export const ICONS = {
  search: { soft: circle(10.5, 10.5, 6), line: `${circle(10.5, 10.5, 6)}M15 15l5 5` },
  help: {
    soft: circle(12, 12, 9),
    line: `${circle(12, 12, 9)}M9.6 9.4a2.5 2.5 0 1 1 3.4 2.4c-.6.3-1 .8-1 1.5v.7`,
    solid: dots(1.1, [12, 17]),
  },
  figures: { soft: "M7 16c2-6 4-8 6-5s3 2 5-4v12H7z", line: "M4 4v16h16M7 16c2-6 4-8 6-5s3 2 5-4" },
  tex: { line: "M3.5 7h7M7 7v10M13.5 7l7 10M20.5 7l-7 10" },
  python: {
    soft: "M8 10V6.5A3.5 3.5 0 0 1 11.5 3h1A3.5 3.5 0 0 1 16 6.5V14h-8z",
    line:
      "M8 10V6.5A3.5 3.5 0 0 1 11.5 3h1A3.5 3.5 0 0 1 16 6.5v3.5a2 2 0 0 1-2 2h-4a2 2 0 0 0-2 2v3.5a3.5 3.5 0 0 0 3.5 3.5h1a3.5 3.5 0 0 0 3.5-3.5V14M8 10H5.5a2 2 0 0 0-2 2v1a2 2 0 0 0 2 2H8M16 14h2.5a2 2 0 0 0 2-2v-1a2 2 0 0 0-2-2H16",
    solid: dots(1, [11, 6.5], [13, 17.5]),
  },
  plugins: { soft: "M6 8h12v3a6 6 0 0 1-12 0z", line: "M9 3v5M15 3v5M6 8h12v3a6 6 0 0 1-12 0zM12 17v4" },
  data: { soft: "M4 5h16v5H4z", line: "M4 5h16v14H4zM4 10h16M4 14.5h16M10 5v14" },
  assistant: { soft: BUBBLE, line: BUBBLE, solid: dots(1.1, [8, 11], [12, 11], [16, 11]) },
  run: { soft: circle(12, 12, 9), line: `${circle(12, 12, 9)}M10 8.5l5.5 3.5-5.5 3.5z` },
  autofix: {
    line: "M14.5 4.5a4 4 0 0 0-4.3 5.3L4 16a2.1 2.1 0 0 0 3 3l6.2-6.2a4 4 0 0 0 5.3-4.3l-2.5 2.5-2.5-.5-.5-2.5z",
    solid: "M19 2.5l.6 1.4 1.4.6-1.4.6-.6 1.4-.6-1.4-1.4-.6 1.4-.6z",
  },
  stop: { soft: "M7 7h10v10H7z", line: "M7 7h10v10H7z" },
  clear: {
    soft: "M6 15l8-8a1.5 1.5 0 0 1 2 0l3 3a1.5 1.5 0 0 1 0 2l-6 6H9z",
    line: "M4 21h16M6 15l8-8a1.5 1.5 0 0 1 2 0l3 3a1.5 1.5 0 0 1 0 2l-6 6H9zM10 11l5 5",
  },
  idea: {
    soft: "M12 3a6 6 0 0 0-4 10.5c.7.7 1 1.5 1 2.5h6c0-1 .3-1.8 1-2.5A6 6 0 0 0 12 3z",
    line: "M9 18.5h6M10 21h4M12 3a6 6 0 0 0-4 10.5c.7.7 1 1.5 1 2.5h6c0-1 .3-1.8 1-2.5A6 6 0 0 0 12 3z",
  },
  sparkles: {
    soft: "M11 3l1.8 5.2L18 10l-5.2 1.8L11 17l-1.8-5.2L4 10l5.2-1.8z",
    line: "M11 3l1.8 5.2L18 10l-5.2 1.8L11 17l-1.8-5.2L4 10l5.2-1.8z",
    solid: "M18.5 15l.8 2.2 2.2.8-2.2.8-.8 2.2-.8-2.2-2.2-.8 2.2-.8z",
  },
  wand: {
    line: "M4 20L15 9M13.5 7.5l3 3M19 3v3M17.5 4.5h3M20.5 10v2M19.5 11h2",
    solid: "M8.5 3.5l.5 1.5 1.5.5-1.5.5-.5 1.5-.5-1.5L6.5 5.5 8 5z",
  },
  undock: { soft: "M9 4h11v11H9z", line: "M9 4h11v11H9zM5 8v11h11" },
  dock: { soft: "M15 5h6v14h-6z", line: "M3 5h18v14H3zM15 5v14" },
  close: { line: "M6 6l12 12M18 6L6 18" },
  install: { soft: "M4 15h16v5H4z", line: "M12 3.5v11M7.5 10l4.5 4.5 4.5-4.5M4 15v5h16v-5" },
  trash: { soft: "M6 7l1 13h10l1-13z", line: "M4 7h16M9.5 7V4h5v3M6 7l1 13h10l1-13M10 11v5M14 11v5" },
  gear: {
    soft: circle(12, 12, 6),
    line: `${circle(12, 12, 6)}${circle(12, 12, 2.5)}M12 2.5V6M12 18v3.5M2.5 12H6M18 12h3.5M5.3 5.3l2.5 2.5M16.2 16.2l2.5 2.5M5.3 18.7l2.5-2.5M16.2 7.8l2.5-2.5`,
  },
  tools: {
    soft: "M14.5 3.5l6 6-2.5 2.5-6-6z",
    line: "M14.5 3.5l6 6-2.5 2.5-6-6zM13.5 8.5L4 18l2 2 9.5-9.5M4 4l6.5 6.5M3 7l4-4",
  },
  call: { line: "M8 4c-2 2.2-3 5-3 8s1 5.8 3 8M16 4c2 2.2 3 5 3 8s-1 5.8-3 8", solid: dots(1.6, [12, 12]) },
  verify: {
    soft: "M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z",
    line: "M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6zM8.5 12l2.5 2.5 5-5",
  },
  recheck: { line: "M20 12a8 8 0 1 1-2.3-5.7M20 3.5V8h-4.5M8.5 12l2.5 2.5 4.5-4.5" },
  folderAdd: { soft: "M3 6h6l2 2h10v11H3z", line: "M3 6h6l2 2h10v11H3zM12 11v6M9 14h6" },
  fileAdd: { soft: SHEET, line: `${SHEET}M14 3v4h4M12 11v6M9 14h6` },
  fileImport: { soft: SHEET, line: `${SHEET}M14 3v4h4M12 10v7M9 14l3 3 3-3` },
  filterClear: { soft: "M4 5h16l-6 7v6l-4 2v-8z", line: "M4 5h16l-6 7v6l-4 2v-8zM17 15l4 4M21 15l-4 4" },
  index: { soft: "M5 4h14v16H5z", line: "M5 4h14v16H5zM9 8h6M9 12h6M9 16h4" },
  mail: { soft: "M3 6h18v12H3z", line: "M3 6h18v12H3zM3 6l9 7 9-7" },
  send: { soft: "M4 12l16-8-6 16-3-7z", line: "M4 12l16-8-6 16-3-7zM11 13l9-9" },
  chatAdd: { soft: BUBBLE, line: `${BUBBLE}M12 7.5v6M9 10.5h6` },
  forward: { line: "M4 12h15M13 6l6 6-6 6" },
  edit: { soft: "M5 16L16 5l3 3L8 19l-4 1z", line: "M5 16L16 5l3 3L8 19l-4 1zM14 7l3 3" },
  check: { line: "M5 12.5l4.5 4.5L19 7" },
  save: { soft: "M5 4h11l3 3v13H5z", line: "M5 4h11l3 3v13H5zM8 4v5h7V4M8 20v-6h8v6" },
  undo: { line: "M9 6L4 11l5 5M4 11h10a5 5 0 0 1 0 10h-3" },
  redo: { line: "M15 6l5 5-5 5M20 11H10a5 5 0 0 0 0 10h3" },
  split: { soft: "M3 5h9v14H3z", line: "M3 5h18v14H3zM12 5v14" },
  code: { line: "M8 7l-5 5 5 5M16 7l5 5-5 5M14 4l-4 16" },
  eye: {
    soft: "M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z",
    line: `M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z${circle(12, 12, 3)}`,
  },
  back: { line: "M20 12H5M11 6l-6 6 6 6" },
  up: { line: "M12 20V5M6 11l6-6 6 6" },
  copy: { soft: "M8 8h12v12H8z", line: "M8 8h12v12H8zM16 8V4H4v12h4" },
  down: { line: "M12 4v15M6 13l6 6 6-6" },
  palette: {
    soft: "M12 3a9 9 0 1 0 0 18c1.5 0 2-1 2-2s-1-1.5-1-2.5 1-1.5 2-1.5h2a4 4 0 0 0 4-4c0-4.5-4-8-9-8z",
    line: "M12 3a9 9 0 1 0 0 18c1.5 0 2-1 2-2s-1-1.5-1-2.5 1-1.5 2-1.5h2a4 4 0 0 0 4-4c0-4.5-4-8-9-8z",
    solid: dots(1.3, [7.5, 11.5], [9.5, 7.5], [14.5, 7], [17.5, 10.5]),
  },
  play: { soft: "M8 5l11 7-11 7z", line: "M8 5l11 7-11 7z" },
  pause: { line: "M8 5v14M16 5v14" },
  previous: { soft: "M18 5L8 12l10 7z", line: "M18 5L8 12l10 7zM6 5v14" },
  next: { soft: "M6 5l10 7-10 7z", line: "M6 5l10 7-10 7zM18 5v14" },
  read: {
    soft: "M3 5h6a3 3 0 0 1 3 3v12a2 2 0 0 0-2-2H3z",
    line: "M3 5h6a3 3 0 0 1 3 3v12a2 2 0 0 0-2-2H3zM21 5h-6a3 3 0 0 0-3 3v12a2 2 0 0 1 2-2h7z",
  },
  steps: { soft: "M3 20h5v-5h5v-5h5V5h3v15z", line: "M3 20h5v-5h5v-5h5V5h3" },
  stepThrough: { line: "M4 12h10M10 8l4 4-4 4M18 5v14" },
  narrative: { line: "M4 6h16M4 10h16M4 14h12M4 18h8" },
  compute: {
    soft: "M9 6h6v4H9z",
    line: "M6 3h12v18H6zM9 6h6v4H9z",
    solid: dots(1, [9.5, 14], [14.5, 14], [9.5, 18], [14.5, 18]),
  },
  add: { line: "M12 5v14M5 12h14" },
  sigma: { line: "M18 5H6l6 7-6 7h12" },
  key: { soft: circle(8, 15, 4), line: `${circle(8, 15, 4)}M11 12l9-9M16 7l3 3M14 9l2 2` },
  external: { line: "M14 4h6v6M20 4l-9 9M18 14v6H4V6h6" },
  signIn: { soft: "M14 4h6v16h-6z", line: "M10 8l4 4-4 4M14 12H3M14 4h6v16h-6" },
  signOut: { soft: "M4 4h6v16H4z", line: "M16 8l4 4-4 4M20 12H9M10 4H4v16h6" },
  connection: {
    soft: `${circle(6, 18, 3)}${circle(18, 6, 3)}`,
    line: `${circle(6, 18, 3)}${circle(18, 6, 3)}M8.2 15.8l7.6-7.6`,
  },
} satisfies Record<string, IconDrawing>;

export type IconName = keyof typeof ICONS;
