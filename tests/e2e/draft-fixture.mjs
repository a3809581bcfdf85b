// A long draft and the typing into it, shared by the long draft's browser
// test and the draft keys benchmark: a draft built from the demo pack's
// lessons, and keys sent with xdotool while the page notes when each arrived
// and when the next frame after it began.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { START_TIMER_WATCH, stopTimerWatch } from "./webdriver.mjs";

const PACK = join(import.meta.dirname, "..", "..", "resources", "packs", "college-demos");

/** The demo pack's lessons one after another, each copy's labels made its own, to at least `size` characters. */
export function longDraft(size) {
  const lessons = readdirSync(PACK)
    .filter((f) => /^[a-z].*\.md$/.test(f))
    .sort()
    .map((f) => readFileSync(join(PACK, f), "utf8"));
  const parts = ["# A long draft\n\nIt gathers the pack's lessons many times over.\n"];
  for (let i = 0, length = 0; length < size; i++) {
    const copy = lessons[i % lessons.length]
      .replace(/^# /gm, "## ")
      .replace(/([{#@(])(sec|thm|lem|prop|cor|def|ex|rem|alg|eq|fig|lean|py):([\w.-]*\w)/g, `$1$2:$3-${i}`)
      .replace(/\\(label|eqref)\{([^}]*)\}/g, `\\$1{$2-${i}}`);
    parts.push(copy);
    length += copy.length + 2;
  }
  return parts.join("\n\n");
}

/** Starts the page's 10 ms timer, which notes its longest wait and each typed letter's arrival and first frame after it. */
export const startKeyWatch = (driver) =>
  driver.run(`${START_TIMER_WATCH}
    window.__onKey ??= (event) => {
      // Only the typed letters: the jump before them can still be on its way
      // to the page when the watch starts.
      if (event.key.length !== 1 || event.ctrlKey) return;
      const key = { arrived: Date.now() };
      window.__watch.keys.push(key);
      requestAnimationFrame(() => { key.drawn = Date.now(); });
    };
    window.addEventListener("keydown", window.__onKey, true);
    return null;`);

/**
 * Jumps with `jump` in the focused source of `window`, starts the watch, then types `word` a key every 120 ms;
 * answers when each key was sent.
 */
export async function typeAfter(driver, x, window, jump, word) {
  await driver.run(`document.querySelector(".cm-content").focus(); return null;`);
  x.keys(window, jump);
  await startKeyWatch(driver);
  const sent = [];
  for (const letter of word) {
    sent.push(Date.now());
    x.xdotool("key", letter);
    await new Promise((resolve) => setTimeout(resolve, 120));
  }
  return sent;
}

/**
 * Ends the watch and answers how long each key waited until the next frame began: from before xdotool sent it,
 * and from its arrival in the page (what the page itself made it wait, without xdotool's start and the way
 * through the window system). A key still undrawn counts until now.
 */
export async function keyWaits(driver, sent) {
  const typed = await stopTimerWatch(driver);
  const drawn = (key) => key.drawn ?? Date.now();
  return {
    typed,
    fromSend: typed.keys.map((key, i) => drawn(key) - sent[i]),
    fromArrival: typed.keys.map((key) => drawn(key) - key.arrived),
  };
}
