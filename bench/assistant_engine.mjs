// Assistant engine benchmark: the time of one turn in the real program's
// assistant panel, from the question sent to the answer's last piece shown,
// with the app's own engine (quorvane-engine.mjs on Node) and, as the
// reference in the same run, the compiled fake engine taking the same turn:
// two programs side by side, their turns taken in turns. Beside each turn
// the provider double's own time for the same streamed answer, asked
// directly; what an engine adds is its turn's time less the double's.
//
//   node bench/assistant_engine.mjs BUILD_DIR [TURNS]
// (run under xvfb-run where there is no display.)
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Driver, waitFor } from "../tests/e2e/webdriver.mjs";
import { startProviderDouble } from "../tests/e2e/provider-double.mjs";

const build = resolve(process.argv[2] ?? "build");
const turns = Number(process.argv[3] ?? 30);
const WARM = 3;
const PIECES = 20;

const scratch = mkdtempSync(join(tmpdir(), "quorvane-bench-engine-"));
const runtimeDir = join(scratch, "run");
mkdirSync(runtimeDir, { mode: 0o700 });
const fake = join(scratch, "fake-goose-engine");
copyFileSync(join(build, "tests", "fakes", "engine", "quorvane_fake_engine"), fake);
chmodSync(fake, 0o755);
writeFileSync(join(scratch, "goose"), `#!/bin/sh\nexec '${fake}' --scenario turn "$@"\n`, { mode: 0o755 });

const sse = (event) => `data: ${JSON.stringify(event)}\n\n`;
const delta = (d, finish = null) => sse({ id: "c1", object: "chat.completion.chunk", choices: [{ index: 0, delta: d, finish_reason: finish }] });
const answer = (n) => ({
  kind: "chunked",
  content_type: "text/event-stream",
  pieces: [
    delta({ role: "assistant", content: "The " }),
    ...Array.from({ length: PIECES }, (_, i) => delta({ content: `word${i} ` })),
    delta({ content: `end${n}.` }),
    delta({}, "stop"),
    "data: [DONE]\n\n",
  ],
  usage_piece: sse({ id: "c1", choices: [], usage: { prompt_tokens: 50, completion_tokens: 25 } }),
});

const { provider, url } = await startProviderDouble(build);
const upstream = { provider: "openai", endpoint: url, model: "double-model" };

async function startProgram(env) {
  const driver = await Driver.start({ binary: join(build, "app", "quorvane"), env: { XDG_RUNTIME_DIR: runtimeDir, ...env } });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 120000 });
  await driver.run(`localStorage.setItem("quorvane.llm", JSON.stringify(arguments[0]));`, upstream);
  await driver.reload("the page again", `document.documentElement.dataset.rendered === "true" && !!document.querySelector(".lesson-page")`);
  await driver.dismissSetupOffer();
  await waitFor("the assistant panel", () =>
    driver.run(`document.querySelector('.sidebar [aria-label="Show the assistant: ask about this lesson"]')?.click();
                return !!document.querySelector(".dock-assistant div.assistant textarea");`),
  );
  return driver;
}

/** One question in the panel; the page's own clock from the key press to the last piece drawn. */
function turnIn(driver, n) {
  return driver.runAsync(
    `const done = arguments[arguments.length - 1];
     const [question, last] = arguments;
     const panel = document.querySelector(".dock-assistant");
     const shown = () => {
       const answers = panel.querySelectorAll(".turn-assistant");
       return (answers[answers.length - 1]?.textContent ?? "").includes(last);
     };
     const observer = new MutationObserver(() => {
       if (!shown()) return;
       observer.disconnect();
       done(performance.now() - start);
     });
     observer.observe(panel, { childList: true, subtree: true, characterData: true });
     const field = panel.querySelector("textarea");
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(field, question);
     field.dispatchEvent(new Event("input", { bubbles: true }));
     const start = performance.now();
     field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));`,
    `Question ${n}?`,
    `end${n}.`,
  );
}

/** The double alone: the same answer asked for directly, to its last byte. */
async function doubleAlone(n) {
  await provider.ask({ act: answer(n) });
  const start = performance.now();
  const response = await fetch(`${url}/chat/completions`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ model: "double-model", stream: true, messages: [{ role: "user", content: "hi" }] }),
  });
  await response.text();
  return performance.now() - start;
}

const idle = (driver) =>
  waitFor("the panel to be idle", () => driver.run(`return document.querySelector(".dock-assistant div.assistant")?.dataset.busy === "false"`));

const engines = [
  { name: "app's own engine", env: {}, times: [], added: [] },
  { name: "compiled fake engine", env: { QUORVANE_GOOSE_BIN: join(scratch, "goose") }, times: [], added: [] },
];
try {
  for (const engine of engines) engine.driver = await startProgram(engine.env);
  let n = 0;
  for (let round = 0; round < WARM + turns; round++) {
    // Who goes first changes every round.
    for (const engine of round % 2 ? [...engines].reverse() : engines) {
      n += 1;
      const alone = await doubleAlone(n);
      await provider.ask({ act: answer(n) });
      const time = await turnIn(engine.driver, n);
      await idle(engine.driver);
      if (round >= WARM) {
        engine.times.push(time);
        engine.added.push(time - alone);
      }
    }
  }
  const p50 = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const p90 = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length * 0.9)];
  const ms = (x) => `${x.toFixed(1)} ms`;
  console.log(`assistant_engine: ${turns} turns of each engine (after ${WARM} to warm up), an answer of ${PIECES + 2} pieces`);
  for (const engine of engines) {
    console.log(`${engine.name.padEnd(22)} turn p50 ${ms(p50(engine.times))}  p90 ${ms(p90(engine.times))}  added over the double p50 ${ms(p50(engine.added))}`);
  }
  const [own, reference] = engines;
  console.log(`ratio own/fake (added p50) ${(p50(own.added) / p50(reference.added)).toFixed(2)}`);
  console.log(`own engine's extra over the fake's, p50 ${ms(p50(own.times) - p50(reference.times))}`);
} finally {
  for (const engine of engines) await engine.driver?.stop().catch(() => {});
  provider.stdin.end();
  rmSync(scratch, { recursive: true, force: true });
}
