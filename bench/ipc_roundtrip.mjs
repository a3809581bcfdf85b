// Command round-trip benchmark: the time of invoke("updates_enabled") from
// the real page, beside a plain fetch of a static file from the program's
// own scheme in the same page (both answered by the core through a scheme
// handler; the command adds the gate, the delivery thread and the bridge).
//
//   node bench/ipc_roundtrip.mjs BUILD_DIR [CALLS]
// (run under xvfb-run where there is no display.)
import { join, resolve } from "node:path";
import { Driver, waitFor } from "../tests/e2e/webdriver.mjs";

const build = resolve(process.argv[2] ?? "build");
const calls = Number(process.argv[3] ?? 1000);

const driver = await Driver.start({ binary: join(build, "app/quorvane") });
try {
  await waitFor("the page's bridge", () => driver.run("return !!window.__QUORVANE_IPC__"));
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 300000 });
  const result = await driver.runAsync(
    `const done = arguments[arguments.length - 1];
     const calls = arguments[0];
     const ipc = window.__QUORVANE_IPC__;
     const style = document.querySelector('link[rel="stylesheet"]').getAttribute("href");
     async function time(step) {
       for (let i = 0; i < 50; i++) await step();  // warm up
       const times = [];
       for (let i = 0; i < calls; i++) {
         const start = performance.now();
         await step();
         times.push(performance.now() - start);
       }
       times.sort((a, b) => a - b);
       return { p50: times[Math.floor(calls * 0.5)], p99: times[Math.floor(calls * 0.99)] };
     }
     (async () => ({
       invoke: await time(() => ipc.invoke("updates_enabled")),
       fetch: await time(() => fetch(style, { cache: "no-store" }).then((r) => r.text())),
     }))().then(done, (e) => done({ error: String(e) }));`,
    calls,
  );
  if (result.error) throw new Error(result.error);
  const ms = (x) => `${x.toFixed(3)} ms`;
  console.log(`calls: ${calls}`);
  console.log(`invoke("updates_enabled")  p50 ${ms(result.invoke.p50)}  p99 ${ms(result.invoke.p99)}`);
  console.log(`fetch of a static file     p50 ${ms(result.fetch.p50)}  p99 ${ms(result.fetch.p99)}`);
  console.log(
    `ratio invoke/fetch          p50 ${(result.invoke.p50 / result.fetch.p50).toFixed(2)}  p99 ${(result.invoke.p99 / result.fetch.p99).toFixed(2)}`,
  );
} finally {
  await driver.stop();
}
