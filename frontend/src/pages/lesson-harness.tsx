// The page as the program starts it, with the packs built into it, over the
// fake core: for the lesson page's browser tests and the lesson benchmark.
// A test drives the page through `window.__LESSON_PAGE__`; the benchmark
// adds lessons of its own through `window.__BENCH_LESSONS__`.
import "../shell/storage-copy";
import "../index.css";
import { getHanded } from "../lesson/view";
import * as appShell from "../shell/app-shell";
import { Shell, startPage } from "../shell/app-shell";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { loadPacks, type Pack, programParts } from ".";

declare global {
  interface Window {
    __LESSON_PAGE__?: { core: FakeCore; appShell: typeof appShell; handed: typeof getHanded };
    /** Set before the page's scripts run: lessons added as "bench/lesson-{i}.md". */
    __BENCH_LESSONS__?: string[];
  }
}

const core = installFakeCore({
  answers: { drafts_list: [], dev_python: null, dev_auto_ask: null, say: null, tell: null, ask: false },
});
window.__LESSON_PAGE__ = { core, appShell, handed: getHanded };

const packs: Pack[] = loadPacks();
if (window.__BENCH_LESSONS__) {
  packs.push({
    id: "bench",
    title: "Bench",
    project: "packs/bench",
    lessons: window.__BENCH_LESSONS__.map((source, i) => ({ id: `bench/lesson-${i}.md`, title: `Bench ${i}`, source })),
    bibliography: {},
    files: {},
  });
}

startPage(<Shell packs={packs} parts={programParts} />);
