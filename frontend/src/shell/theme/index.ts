// Themes, typefaces and reading settings: every colour and the prose type of
// the page as custom properties on the root element.
export {
  applyTheme,
  appliedTheme,
  currentTheme,
  resolveChoice,
  startTheming,
  storedChoice,
  subscribeTheme,
  systemPrefersDark,
  type AppliedTheme,
} from "./apply";
export { blockReadable, contrastRatio, isColour, mix, ratioText, readableColour } from "./colour";
export { contrastReport, overriddenPalette, readingProperties, themeProperties, type ContrastFailure, type Palette } from "./palette";
export { normaliseReading, readReading, saveReading, type ColourOverride, type ReadingSettings, type TypeSettings } from "./reading";
export { ReadingSheet } from "./ReadingSheet";
export { SwatchStrip, ThemePicker } from "./ThemePicker";
export {
  BLOCK_KINDS,
  BLOCK_PLURALS,
  PATTERNS,
  SWATCHES,
  THEMES,
  TYPE_BOUNDS,
  TYPEFACES,
  themeById,
  typefaceById,
  type BlockKind,
  type Theme,
  type ThemeChoice,
  type ThemeId,
  type Typeface,
} from "./themes";
export { typefacePresent } from "./typefaces";
