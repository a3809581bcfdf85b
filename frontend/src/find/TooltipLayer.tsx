import { useEffect, useLayoutEffect, useRef, useState } from "react";
import "./find.css";

/** How long the pointer rests on an element before its tip shows. */
export const TIP_DELAY_MS = 380;
const EDGE = 12;
const TOP_ROOM = 44;
const GAP = 8;

export interface Tip {
  readonly text: string;
  readonly x: number;
  readonly y: number;
  readonly below: boolean;
}

/** Where an element's tip goes, before its width is known. */
export function tipPlace(box: { left: number; right: number; top: number; bottom: number }, windowWidth: number): Omit<Tip, "text"> {
  const centre = (box.left + box.right) / 2;
  const x = Math.min(Math.max(centre, EDGE), windowWidth - EDGE);
  const below = box.top < TOP_ROOM;
  return { x, y: below ? box.bottom + GAP : box.top - GAP, below };
}

/** A drawn tip's centre, moved so the whole tip keeps 8 px from both edges; the left edge wins in a narrow window. */
export function tipCentre(x: number, width: number, windowWidth: number): number {
  return Math.max(width / 2 + GAP, Math.min(x, windowWidth - width / 2 - GAP));
}

function tipOf(element: Element | null): Element | null {
  return element?.closest("[data-tip]") ?? null;
}

/** The page's tooltips: the `data-tip` text of what the pointer rests on, or of what the keyboard focused. */
export function TooltipLayer() {
  const [tip, setTip] = useState<Tip | null>(null);
  const [centre, setCentre] = useState<number | null>(null);
  const drawn = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let last: Element | null = null;
    let pending: ReturnType<typeof setTimeout> | null = null;
    const cancel = () => {
      if (pending !== null) clearTimeout(pending);
      pending = null;
    };
    const hide = () => {
      cancel();
      last = null;
      setTip(null);
    };
    const show = (element: Element) => {
      pending = null;
      const text = element.getAttribute("data-tip");
      // An element gone from the page while its tip waited shows none.
      if (!element.isConnected || !text) return;
      setCentre(null);
      setTip({ text, ...tipPlace(element.getBoundingClientRect(), window.innerWidth) });
    };
    const onMove = (event: PointerEvent) => {
      const over = tipOf(event.target instanceof Element ? event.target : null);
      if (over === last) return;
      cancel();
      setTip(null);
      last = over;
      if (over) pending = setTimeout(() => show(over), TIP_DELAY_MS);
    };
    const onFocus = (event: FocusEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      if (!target || !safeMatches(target, ":focus-visible")) return;
      const over = tipOf(target);
      if (!over) return;
      cancel();
      last = over;
      show(over);
    };
    document.addEventListener("pointermove", onMove, true);
    document.addEventListener("focusin", onFocus, true);
    document.addEventListener("pointerdown", hide, true);
    document.addEventListener("keydown", hide, true);
    document.addEventListener("scroll", hide, true);
    window.addEventListener("blur", hide);
    return () => {
      cancel();
      document.removeEventListener("pointermove", onMove, true);
      document.removeEventListener("focusin", onFocus, true);
      document.removeEventListener("pointerdown", hide, true);
      document.removeEventListener("keydown", hide, true);
      document.removeEventListener("scroll", hide, true);
      window.removeEventListener("blur", hide);
    };
  }, []);

  useLayoutEffect(() => {
    if (!tip || !drawn.current) return;
    setCentre(tipCentre(tip.x, drawn.current.getBoundingClientRect().width, window.innerWidth));
  }, [tip]);

  if (!tip) return null;
  return (
    <div
      ref={drawn}
      className={tip.below ? "tooltip below" : "tooltip"}
      role="tooltip"
      style={{ left: centre ?? tip.x, top: tip.y }}
    >
      {tip.text}
    </div>
  );
}

function safeMatches(element: Element, selector: string): boolean {
  try {
    return element.matches(selector);
  } catch {
    return false;
  }
}
