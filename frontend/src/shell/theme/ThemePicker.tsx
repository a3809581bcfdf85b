import "./theme.css";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { Icon, IconButton } from "../icons";
import { applyTheme, appliedTheme, resolveChoice, subscribeTheme } from "./apply";
import { ReadingSheet } from "./ReadingSheet";
import { type Theme, type ThemeChoice, THEMES } from "./themes";

const STRIP_KINDS = ["definition", "theorem", "lemma", "example", "proof"] as const;

/** A theme at a glance: its panel colour with five of its block colours. */
export function SwatchStrip({ theme }: { theme: Theme }) {
  return (
    <span className="swatch-strip" style={{ background: theme.canvas.surface, borderColor: theme.canvas.line }}>
      {STRIP_KINDS.map((kind) => (
        <span key={kind} style={{ background: theme.blocks[kind] }} />
      ))}
    </span>
  );
}

interface MenuItem {
  readonly choice: ThemeChoice;
  readonly name: string;
  readonly blurb: string;
}

const MENU: readonly MenuItem[] = [
  { choice: "system", name: "System", blurb: "Paper by day, Night after dark." },
  ...THEMES.map((t) => ({ choice: t.id, name: t.name, blurb: t.blurb })),
];

/** The theme menu and the reading settings, at the foot of the sidebar. */
export function ThemePicker() {
  const { choice, theme } = useSyncExternalStore(subscribeTheme, appliedTheme);
  const [menuOpen, setMenuOpen] = useState(false);
  const [sheetOpen, setSheetOpen] = useState(false);
  const picker = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menuOpen) return;
    const onPress = (event: MouseEvent) => {
      if (!picker.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [menuOpen]);

  return (
    <div className="theme-picker" ref={picker}>
      <button
        type="button"
        className="theme-current"
        data-tip="Theme: the colours and type pages are set in"
        aria-haspopup="menu"
        aria-expanded={menuOpen}
        onClick={() => setMenuOpen((open) => !open)}
      >
        <Icon name="palette" />
        <SwatchStrip theme={theme} />
        <span className="theme-current-name">{choice === "system" ? `System (${theme.name})` : theme.name}</span>
      </button>
      <IconButton
        icon="gear"
        label="Reading settings: typeface, size, space between lines, colours and the page's pattern"
        aria-expanded={sheetOpen}
        onClick={() => setSheetOpen((open) => !open)}
      />
      {menuOpen && (
        <div className="theme-menu" role="menu" aria-label="Themes">
          {MENU.map((item) => (
            <button
              key={item.choice}
              type="button"
              role="menuitemradio"
              aria-checked={choice === item.choice}
              className="theme-item"
              onClick={() => {
                applyTheme(item.choice);
                setMenuOpen(false);
              }}
            >
              <SwatchStrip theme={resolveChoice(item.choice)} />
              <span className="theme-name">{item.name}</span>
              <span className="theme-blurb">{item.blurb}</span>
            </button>
          ))}
        </div>
      )}
      {sheetOpen && <ReadingSheet onClose={() => setSheetOpen(false)} />}
    </div>
  );
}
