// Colour arithmetic for "#rrggbb" colours: contrast as WCAG measures it,
// mixing, and the search for a readable colour near a given one.

const COLOUR = /^#[0-9a-fA-F]{6}$/;

/** Whether a value is a colour the program accepts: "#" and exactly six hexadecimal digits. */
export function isColour(value: unknown): value is string {
  return typeof value === "string" && COLOUR.test(value);
}

/** The three channels of a colour, each from 0 to 1. */
export function channels(colour: string): [number, number, number] {
  return [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16) / 255) as [number, number, number];
}

/** Relative luminance, as WCAG defines it. */
export function luminance(colour: string): number {
  const [r, g, b] = channels(colour).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** The contrast ratio of two colours, from 1 to 21. */
export function contrastRatio(a: string, b: string): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** `a` weighted by `weight` over `b`, channel by channel. */
export function mix(a: string, weight: number, b: string): string {
  const ca = channels(a);
  const cb = channels(b);
  return (
    "#" +
    ca
      .map((c, i) => Math.round((c * weight + cb[i] * (1 - weight)) * 255))
      .map((v) => Math.min(255, Math.max(0, v)).toString(16).padStart(2, "0"))
      .join("")
  );
}

/**
 * A ratio as the page writes it: one decimal and ":1". The decimal is cut,
 * not rounded, so a ratio just short of a bound never reads as meeting it
 * ("4.4:1" for 4.46, where 4.5:1 is needed).
 */
export function ratioText(ratio: number): string {
  return `${(Math.floor(ratio * 10 + 1e-9) / 10).toFixed(1)}:1`;
}

const BLACK = "#000000";
const WHITE = "#ffffff";

/** The test a block colour passes on a page with an ink: its label, its label pill and the prose inside it read well. */
export function blockReadable(page: string, ink: string): (colour: string) => boolean {
  return (c) => {
    const tint = mix(c, 0.08, page);
    return contrastRatio(c, tint) >= 4.5 && contrastRatio(c, mix(c, 0.14, page)) >= 4.5 && contrastRatio(ink, tint) >= 7;
  };
}

/**
 * The first colour from `start` towards black or white (whichever the page
 * contrasts with more), 4 % more at each step, that passes the test; `start`
 * itself when none does.
 */
export function readableColour(
  start: string,
  page: string,
  passes: (colour: string) => boolean,
): string {
  const target = contrastRatio(page, BLACK) > contrastRatio(page, WHITE) ? BLACK : WHITE;
  if (passes(start)) return start;
  for (let k = 1; k <= 25; k++) {
    const candidate = mix(target, 0.04 * k, start);
    if (passes(candidate)) return candidate;
  }
  return start;
}
