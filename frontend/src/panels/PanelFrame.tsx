import "./dock.css";
import { type CSSProperties, type PointerEvent as ReactPointerEvent, type ReactNode, useEffect, useRef, useState } from "react";
import type { PanelId } from "../shell/frame/routes";
import { PANELS } from "../shell/frame/panels";
import { Icon, IconButton } from "../shell/icons";
import type { DockCell } from "./layout";
import { KEEP_BOTTOM, KEEP_RIGHT, MIN_H, MIN_W, MIN_WIDTH, maxDockedWidth, type Placement } from "./placements";

export interface PanelFrameProps {
  readonly id: PanelId;
  readonly title: string;
  readonly placement: Placement;
  readonly set: (id: PanelId, partial: Partial<Placement>) => void;
  /** The docked panel's grid cell; absent in a narrow window, where panels stack under the page. */
  readonly cell?: DockCell;
  /** Whether the dock has more than one row. */
  readonly stacked?: boolean;
  readonly children: ReactNode;
  /** Told the placement while a drag lasts (null when it ends), so the grid can follow a docked resize. */
  readonly onDrag?: (placement: Placement | null) => void;
}

type DragKind = "move" | "resize-docked" | "resize-floating";

interface Drag {
  readonly kind: DragKind;
  readonly startX: number;
  readonly startY: number;
  readonly start: Placement;
  current: Placement;
}

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));

/** The placement a drag has reached after the pointer moved by (dx, dy). */
export function dragged(kind: DragKind, start: Placement, dx: number, dy: number, width: number, height: number): Placement {
  switch (kind) {
    case "resize-docked":
      return { ...start, width: clamp(start.width - dx, MIN_WIDTH, maxDockedWidth(width)) };
    case "move":
      return { ...start, x: clamp(start.x + dx, 0, width - KEEP_RIGHT), y: clamp(start.y + dy, 0, height - KEEP_BOTTOM) };
    case "resize-floating":
      return { ...start, w: Math.max(MIN_W, start.w + dx), h: Math.max(MIN_H, start.h + dy) };
  }
}

/**
 * A panel's frame: its title bar with dock or undock and hide, and its body.
 * Docked, it sits in its grid cell with a resize edge on the left; floating,
 * it is moved by its title bar and sized by its lower right corner. The
 * placement is saved once, when a drag ends.
 */
export function PanelFrame({ id, title, placement, set, cell, stacked = false, children, onDrag }: PanelFrameProps) {
  const [shown, setShown] = useState<Placement | null>(null);
  const drag = useRef<Drag | null>(null);
  const stop = useRef<(() => void) | null>(null);

  // A frame that goes away in the middle of a drag takes the body's class with it.
  useEffect(() => () => stop.current?.(), []);

  const begin = (kind: DragKind) => (event: ReactPointerEvent<HTMLElement>) => {
    if (event.button !== 0 || drag.current) return;
    if (kind === "move" && (event.target as Element).closest("button")) return;
    event.preventDefault();
    const handle = event.currentTarget;
    drag.current = { kind, startX: event.clientX, startY: event.clientY, start: placement, current: placement };
    try {
      handle.setPointerCapture(event.pointerId);
    } catch {
      // A pointer the page no longer knows: the window's own events still end the drag.
    }
    document.body.classList.add("dragging");
    setShown(placement);

    const move = (e: PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      d.current = dragged(d.kind, d.start, e.clientX - d.startX, e.clientY - d.startY, window.innerWidth, window.innerHeight);
      setShown(d.current);
      onDrag?.(d.current);
    };
    // A release, a cancelled pointer, a lost capture or the window losing focus all end the drag alike.
    const end = () => {
      const d = drag.current;
      if (!d) return;
      drag.current = null;
      stop.current?.();
      setShown(null);
      onDrag?.(null);
      set(id, d.current);
    };
    const detach = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      window.removeEventListener("blur", end);
      handle.removeEventListener("lostpointercapture", end);
      document.body.classList.remove("dragging");
      stop.current = null;
    };
    stop.current = () => {
      drag.current = null;
      detach();
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    window.addEventListener("blur", end);
    handle.addEventListener("lostpointercapture", end);
  };

  const now = shown ?? placement;
  const info = PANELS[id];
  const bar = (
    <div className="dock-bar" onPointerDown={placement.docked ? undefined : begin("move")}>
      <Icon name={info.icon} />
      <span className="dock-title">{title}</span>
      {placement.docked ? (
        <IconButton icon="undock" label="Undock: float it over the content" onClick={() => set(id, { docked: false })} />
      ) : (
        <IconButton icon="dock" label="Dock it beside the content" onClick={() => set(id, { docked: true })} />
      )}
      <IconButton icon="close" label={`Hide ${title}`} onClick={() => set(id, { open: false })} />
    </div>
  );
  const body = (
    <div className="dock-body">
      {children}
    </div>
  );

  if (placement.docked) {
    const below = cell !== undefined && !cell.row.startsWith("1 ") && cell.row !== "1";
    const classes = ["dock", "docked", `dock-${id}`, stacked ? "stacked" : "", below ? "below" : ""].filter(Boolean).join(" ");
    const style: CSSProperties = cell ? { gridColumn: cell.column, gridRow: cell.row } : {};
    return (
      <aside className={classes} aria-label={title} style={style} data-width={Math.round(now.width)}>
        <div
          className="dock-resize"
          role="separator"
          aria-orientation="vertical"
          aria-label={`Resize ${title}`}
          onPointerDown={begin("resize-docked")}
        />
        {bar}
        {body}
      </aside>
    );
  }
  const style: CSSProperties = { left: now.x, top: now.y, width: now.w, height: now.h };
  return (
    <aside className={`dock floating dock-${id}`} aria-label={title} style={style}>
      {bar}
      {body}
      <div className="dock-corner" role="separator" aria-label={`Resize ${title}`} onPointerDown={begin("resize-floating")} />
    </aside>
  );
}
