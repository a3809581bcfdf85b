import { type ReactNode, useMemo, useSyncExternalStore } from "react";
import "./theme.css";
import { IconButton } from "../icons";
import { useEscape } from "../escape";
import { applyTheme, appliedTheme, subscribeTheme } from "./apply";
import { contrastRatio, ratioText } from "./colour";
import { contrastReport, overriddenPalette } from "./palette";
import { type ColourOverride, type ReadingSettings, saveReading, type TypeSettings } from "./reading";
import { BLOCK_KINDS, BLOCK_PLURALS, type BlockKind, PATTERNS, type Swatch, SWATCHES, TYPE_BOUNDS, TYPEFACES } from "./themes";
import { canvasMeasure, typefacePresent } from "./typefaces";

/** How many failing checks the sheet lists before "and {n} more". */
const LISTED_FAILURES = 6;

/** Saves the settings and applies them at once, so the page behind follows. */
function keep(settings: ReadingSettings): void {
  saveReading(settings);
  applyTheme(appliedTheme().choice);
}

/** The override with the patch applied; fields set to undefined are removed. */
function patched(override: ColourOverride, patch: Partial<ColourOverride>): ColourOverride {
  const next: Record<string, unknown> = { ...override, ...patch };
  for (const key of Object.keys(next)) if (next[key] === undefined) delete next[key];
  return next as ColourOverride;
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="reading-section">
      <h3>{title}</h3>
      {children}
    </section>
  );
}

interface SwatchRowProps {
  readonly label: string;
  readonly swatches: readonly Swatch[];
  readonly chosen: string | undefined;
  readonly against: string;
  readonly themeColour: string;
  readonly fieldLabel: string;
  readonly fieldValue: string;
  readonly onChoose: (colour: string | undefined) => void;
}

function SwatchRow({ label, swatches, chosen, against, themeColour, fieldLabel, fieldValue, onChoose }: SwatchRowProps) {
  return (
    <div className="swatch-row" role="radiogroup" aria-label={label}>
      <span className="swatch-row-label">{label}</span>
      <button
        type="button"
        role="radio"
        aria-checked={chosen === undefined}
        className="swatch"
        data-tip={`Theme’s: ${ratioText(contrastRatio(themeColour, against))} against the page`}
        onClick={() => onChoose(undefined)}
      >
        <span className="swatch-chip" style={{ background: themeColour }} />
        Theme’s
      </button>
      {swatches.map((s) => (
        <button
          key={s.colour}
          type="button"
          role="radio"
          aria-checked={chosen === s.colour}
          aria-label={s.name}
          className="swatch"
          data-tip={`${s.name}: ${ratioText(contrastRatio(s.colour, against))} against the page`}
          onClick={() => onChoose(s.colour)}
        >
          <span className="swatch-chip" style={{ background: s.colour }} />
        </button>
      ))}
      <input type="color" aria-label={fieldLabel} data-tip={fieldLabel} value={fieldValue} onChange={(e) => onChoose(e.target.value)} />
    </div>
  );
}

interface SliderProps {
  readonly label: string;
  readonly bound: { min: number; max: number; step: number };
  readonly value: number;
  readonly output: string;
  readonly onChange: (value: number) => void;
}

function Slider({ label, bound, value, output, onChange }: SliderProps) {
  return (
    <label className="reading-slider">
      <span>{label}</span>
      <input
        type="range"
        min={bound.min}
        max={bound.max}
        step={bound.step}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <output>{output}</output>
    </label>
  );
}

/** The reading settings: typeface, size, leading and line length for every theme; colours and the pattern for this one. */
export function ReadingSheet({ onClose }: { onClose: () => void }) {
  const { theme, reading } = useSyncExternalStore(subscribeTheme, appliedTheme);
  const present = useMemo(() => {
    const measure = canvasMeasure();
    return new Map(TYPEFACES.map((face) => [face.id, typefacePresent(face, measure)]));
  }, []);

  useEscape(onClose);

  const type = reading.type;
  const size = type.size ?? TYPE_BOUNDS.size.fallback;
  const leading = type.leading ?? TYPE_BOUNDS.leading.fallback;
  const width = type.width ?? TYPE_BOUNDS.width.fallback;
  const override = reading.colours[theme.id];
  const palette = overriddenPalette(theme, override);
  const report = contrastReport(theme, override);
  const mode = theme.dark ? "dark" : "light";

  const setType = (patch: Partial<TypeSettings>) => keep({ ...reading, type: { ...type, ...patch } });
  const setOverride = (patch: Partial<ColourOverride>) => {
    const next = patched(override ?? {}, patch);
    const colours = { ...reading.colours };
    if (Object.keys(next).length > 0) colours[theme.id] = next;
    else delete colours[theme.id];
    keep({ ...reading, colours });
  };
  const setBlock = (kind: BlockKind, colour: string | undefined) => {
    const blocks = { ...override?.blocks, [kind]: colour };
    if (colour === undefined) delete blocks[kind];
    setOverride({ blocks: Object.keys(blocks).length > 0 ? blocks : undefined });
  };

  return (
    <div className="reading-sheet" role="dialog" aria-label="Reading settings">
      <div className="sheet-head">
        <h2>Reading settings</h2>
        <IconButton icon="close" label="Close the reading settings (Esc)" onClick={onClose} />
      </div>
      <p className="sheet-note">
        The page behind changes as you go. Type holds in every theme; colours belong to {theme.name}.
      </p>

      <Section title="Type">
        <div className="typefaces" role="radiogroup" aria-label="Typeface">
          <button
            type="button"
            role="radio"
            aria-checked={!type.face}
            className="typeface"
            style={{ fontFamily: theme.font }}
            onClick={() => setType({ face: undefined })}
          >
            <span className="typeface-name">{theme.name}’s own</span>
            <span className="typeface-note">the theme’s voice</span>
          </button>
          {TYPEFACES.map((face) => {
            const here = present.get(face.id) ?? true;
            return (
              <button
                key={face.id}
                type="button"
                role="radio"
                aria-checked={type.face === face.id}
                className={here ? "typeface" : "typeface absent"}
                style={{ fontFamily: face.stack }}
                data-tip={here ? face.note : `${face.note}. Not on this computer: its nearest face is used.`}
                onClick={() => setType({ face: face.id })}
              >
                <span className="typeface-name">{face.name}</span>
                <span className="typeface-note">{here ? `${face.kind} · ${face.note}` : "not on this computer"}</span>
              </button>
            );
          })}
        </div>
        <Slider label="Size" bound={TYPE_BOUNDS.size} value={size} output={`${size}px`} onChange={(v) => setType({ size: v })} />
        <Slider
          label="Space between lines"
          bound={TYPE_BOUNDS.leading}
          value={leading}
          output={leading.toFixed(2)}
          onChange={(v) => setType({ leading: v })}
        />
        <Slider
          label="Line length"
          bound={TYPE_BOUNDS.width}
          value={width}
          output={`${Math.round(width / (size * 0.5))} letters`}
          onChange={(v) => setType({ width: v })}
        />
        <button
          type="button"
          aria-label="Back to the theme's type"
          disabled={Object.keys(type).length === 0}
          onClick={() => keep({ ...reading, type: {} })}
        >
          Reset type
        </button>
      </Section>

      <Section title={`Colours in ${theme.name}`}>
        <SwatchRow
          label="Text"
          swatches={SWATCHES.text[mode]}
          chosen={override?.ink}
          against={palette.canvas.bg}
          themeColour={theme.canvas.fg}
          fieldLabel="A text colour of your own"
          fieldValue={palette.canvas.fg}
          onChoose={(ink) => setOverride({ ink })}
        />
        <SwatchRow
          label="Page"
          swatches={SWATCHES.page[mode]}
          chosen={override?.page}
          against={palette.canvas.fg}
          themeColour={theme.canvas.bg}
          fieldLabel="A page colour of your own"
          fieldValue={palette.canvas.bg}
          onChoose={(page) => setOverride({ page })}
        />
        <div className="pattern-row" role="radiogroup" aria-label="The page's pattern">
          <span className="swatch-row-label">Pattern</span>
          {PATTERNS.map((p) => (
            <button
              key={p.id}
              type="button"
              role="radio"
              aria-checked={(override?.pattern ?? "none") === p.id}
              onClick={() => setOverride({ pattern: p.id === "none" ? undefined : p.id })}
            >
              {p.name}
            </button>
          ))}
        </div>
        <div className="colour-field">
          <label>
            <span>Links</span>
            <input
              type="color"
              aria-label="The colour of links"
              value={palette.canvas.link}
              onChange={(e) => setOverride({ link: e.target.value })}
            />
          </label>
          {override?.link && (
            <IconButton icon="undo" label="Back to the theme's links" onClick={() => setOverride({ link: undefined })} />
          )}
        </div>
        {BLOCK_KINDS.map((kind) => {
          const plural = BLOCK_PLURALS[kind];
          const colour = palette.blocks[kind];
          return (
            <div key={kind} className="colour-field block-colour" style={{ borderLeftColor: colour }}>
              <label>
                <span style={{ color: colour }}>{plural}</span>
                <input
                  type="color"
                  aria-label={`The colour of ${plural.toLowerCase()}`}
                  value={colour}
                  onChange={(e) => setBlock(kind, e.target.value)}
                />
              </label>
              {override?.blocks?.[kind] && (
                <IconButton
                  icon="undo"
                  label={`Back to the theme's colour for ${plural.toLowerCase()}`}
                  onClick={() => setBlock(kind, undefined)}
                />
              )}
            </div>
          );
        })}
        {report.length > 0 ? (
          <div className="contrast-report" role="status">
            <p>Hard to read:</p>
            <ul>
              {report.slice(0, LISTED_FAILURES).map((f) => (
                <li key={f.what}>
                  {f.what}: {ratioText(f.ratio)}, needs {f.needs}:1
                </li>
              ))}
            </ul>
            {report.length > LISTED_FAILURES && <p>and {report.length - LISTED_FAILURES} more</p>}
          </div>
        ) : (
          override && (
            <p className="contrast-report" role="status">
              Every colour reads well: prose at 7:1 or more, labels and links at 4.5:1.
            </p>
          )
        )}
        <button
          type="button"
          aria-label={`Back to ${theme.name}'s own colours`}
          disabled={!override}
          onClick={() => setOverride({ ink: undefined, page: undefined, link: undefined, pattern: undefined, blocks: undefined })}
        >
          Reset colours
        </button>
      </Section>
    </div>
  );
}
