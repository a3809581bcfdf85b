// Draft keys benchmark, in the real program: keys typed into the source of a
// two-megabyte draft in Split view, against the same keys typed into a draft
// of a few kilobytes in the same window, the two taking turns. Each key is
// timed until the next frame begins, from its arrival in the page and from
// before xdotool sends it (which adds xdotool's start and the way through the
// window system, the same for both). A word is typed at the top and another
// just after a jump to the end, a key every 120 ms.
//
//   QUORVANE_BIN=BUILD/app/quorvane node bench/draft_keys.mjs [ROUNDS]
// (it starts Xvfb on a display of its own)
import { Driver, pageValue, waitFor } from "../tests/e2e/webdriver.mjs";
import { startDisplay } from "../tests/e2e/xdisplay.mjs";
import { keyWaits, longDraft, typeAfter } from "../tests/e2e/draft-fixture.mjs";

const binary = process.env.QUORVANE_BIN;
if (!binary) throw new Error("set QUORVANE_BIN to the program to time");
const rounds = Number(process.argv[2] ?? 3);
const LONG_WAIT = { timeoutMs: 240_000, stepMs: 200 };
const drafts = [
  { name: "2 MB draft", size: 2 * 1024 * 1024, fromSend: [], fromArrival: [] },
  { name: "4 KB draft", size: 4 * 1024, fromSend: [], fromArrival: [] },
];

const x = await startDisplay();
const driver = await Driver.start({ binary, env: { DISPLAY: x.display } });
try {
  await waitFor("the page's bridge", () => driver.run("return !!window.__QUORVANE_IPC__"));
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 30000 });
  const window = x.xdotool("search", "--onlyvisible", "--name", "^Quorvane$").split("\n")[0];
  const inPage = pageValue(driver);
  for (const draft of drafts) {
    draft.id = await inPage(
      `return await ipc.invoke("draft_save", { id: null, source: args[0], author: { kind: "reader" }, transcript: null, editedBy: null });`,
      longDraft(draft.size),
    );
  }
  for (let round = 0; round < rounds; round++) {
    for (const draft of drafts) {
      await driver.run("location.hash = arguments[0]", "#/");
      await driver.run("location.hash = arguments[0]", `#/draft/${draft.id}/edit`);
      await waitFor(`the ${draft.name}'s editor`, () => driver.run("return !!document.querySelector('.draft-editor.mode-split .cm-content')"), LONG_WAIT);
      // The preview draws what is on screen: after the first round, that is where the last word was typed.
      await waitFor(`the ${draft.name}'s preview`, () => driver.run("return !!document.querySelector('.draft-preview-pane article.kvd-doc > *')"), LONG_WAIT);
      // Lets the preview finish its first drawing, which is not what is timed.
      await new Promise((resolve) => setTimeout(resolve, 3000));
      for (const [jump, word] of [["ctrl+Home", "swiftly"], ["ctrl+End", "lastly"]]) {
        const waits = await keyWaits(driver, await typeAfter(driver, x, window, jump, word));
        if (waits.typed.keys.length !== word.length) {
          const page = await driver.run("return [location.hash, document.activeElement?.className, document.body.innerText.slice(0, 400)]");
          throw new Error(`${draft.name}: ${waits.typed.keys.length} of ${word.length} keys arrived (${JSON.stringify(page)})`);
        }
        draft.fromSend.push(...waits.fromSend);
        draft.fromArrival.push(...waits.fromArrival);
      }
      // Saved, so that the page lets the editor be left for the other draft.
      x.keys(window, "ctrl+s");
      await waitFor(`the ${draft.name} saved`, () => driver.run("return !document.body.innerText.includes('Unsaved changes')"), LONG_WAIT);
    }
  }
} finally {
  await driver.stop();
  x.stop();
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ninetieth = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.9)];
const figures = (xs) => ({ median: median(xs), p90: ninetieth(xs), longest: Math.max(...xs) });
const [long, short] = drafts.map((d) => ({ name: d.name, keys: d.fromSend.length, send: figures(d.fromSend), arrival: figures(d.fromArrival) }));
for (const d of [long, short]) {
  console.log(`${d.name}, ${d.keys} keys in Split view: from arrival median ${d.arrival.median} ms, 90th ${d.arrival.p90}, longest ${d.arrival.longest}; from send median ${d.send.median} ms, 90th ${d.send.p90}, longest ${d.send.longest}`);
}
for (const measure of ["arrival", "send"]) {
  const ratio = (key) => (long[measure][key] / short[measure][key]).toFixed(2);
  console.log(`ratio 2 MB / 4 KB from ${measure}: median ${ratio("median")}, 90th ${ratio("p90")}, longest ${ratio("longest")}`);
}
