// Idle memory benchmark: what the running program holds 5 s after its first
// render, beside a bare WebKitGTK window showing the same built page from a
// loopback HTTP server, measured in the same run. Both are started by
// WebKitWebDriver; every process under the one it started (the program or
// the bare window, its web process, its network process and any helper) is
// read from /proc/<pid>/smaps_rollup: proportional set size (Pss, shared
// pages divided among the processes that map them) and private dirty
// memory (what this process alone has written).
//
//   node bench/idle_memory.mjs BUILD_DIR [RUNS] [DIST_DIR]
// (BUILD_DIR configured with -DQUORVANE_BENCH=ON and built; DIST_DIR is the
// built front-end the program embeds, by default the build's
// QUORVANE_FRONTEND_DIST or frontend/dist; run under xvfb-run where there is
// no display.)
import { readFileSync, readdirSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join, resolve, basename } from "node:path";
import { Driver, waitFor } from "../tests/e2e/webdriver.mjs";
import { embeddedDist, servePage } from "./embedded_page.mjs";

const build = resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 3);
const settleMs = 5000;

const page = await servePage(embeddedDist(build, process.argv[4]));
const pageUrl = page.url;

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The name in parentheses may hold spaces: fields start after the last ")".
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return -1;
  }
}

// Every process below `root` (not `root` itself).
function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const parent = parentOf(entry);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const out = [];
  const stack = [...(children.get(root) ?? [])];
  while (stack.length > 0) {
    const pid = stack.pop();
    out.push(pid);
    stack.push(...(children.get(pid) ?? []));
  }
  return out;
}

function rollup(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const kib = (key) => Number(text.match(new RegExp(`^${key}:\\s+(\\d+) kB`, "m"))?.[1] ?? 0);
  return { pss: kib("Pss"), privateDirty: kib("Private_Dirty"), rss: kib("Rss") };
}

// Where the core's own Pss lies: mapped files (libraries, data files), its
// heap, and anonymous memory (thread stacks, other arenas, allocations).
function coreBreakdown(pid) {
  const parts = { files: 0, heap: 0, anonymous: 0, stacks: 0 };
  let current = "anonymous";
  for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const head = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/);
    if (head) {
      const name = head[1];
      current = name === "[heap]" ? "heap" : name === "[stack]" ? "stacks" : name.startsWith("/") ? "files" : "anonymous";
      continue;
    }
    const pss = line.match(/^Pss:\s+(\d+) kB/);
    if (pss) parts[current] += Number(pss[1]);
  }
  return parts;
}

function role(pid, rootPid) {
  if (pid === rootPid) return "main";
  let name;
  try {
    name = basename(readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0]);
  } catch {
    name = "?";
  }
  if (name.includes("WebKitWebProcess")) return "web process";
  if (name.includes("WebKitNetworkProcess")) return "network process";
  return name || "?";
}

function isWebKit(pid) {
  try {
    return /WebKit(Web|Network)Process/.test(readFileSync(`/proc/${pid}/cmdline`, "utf8"));
  } catch {
    return false;
  }
}

async function measure(binary, args) {
  // Nothing is answered or closed on the page: both windows are measured as they start.
  const driver = await Driver.start({ binary, args, program: false });
  try {
    await waitFor("the first render", () => driver.run("return document.documentElement.dataset.renderedAt || null"));
    await new Promise((r) => setTimeout(r, settleMs));
    // WebKitWebDriver's own child is the program (or the bare window).
    const [rootPid] = descendants(driver.child.pid).filter((pid) => parentOf(pid) === driver.child.pid);
    const processes = [rootPid, ...descendants(rootPid)].map((pid) => ({ pid, role: role(pid, rootPid), ...rollup(pid) }));
    const total = processes.reduce((t, p) => ({ pss: t.pss + p.pss, privateDirty: t.privateDirty + p.privateDirty }), {
      pss: 0,
      privateDirty: 0,
    });
    // Pss divides shared pages among every process that maps them, also
    // WebKit processes of other programs running meanwhile.
    const ours = new Set(processes.map((p) => p.pid));
    const others = readdirSync("/proc").filter((e) => /^\d+$/.test(e) && !ours.has(Number(e)) && isWebKit(Number(e))).length;
    return { processes, total, core: coreBreakdown(rootPid), others };
  } finally {
    await driver.stop();
  }
}

const mb = (kib) => (kib / 1024).toFixed(1);
const median = (xs, key) => [...xs].sort((a, b) => key(a) - key(b))[Math.floor(xs.length / 2)];

// Pages of a freshly linked executable still waiting to be written back
// count as dirty in smaps; flush them so that both sides start clean.
execFileSync("sync");

const program = [];
const reference = [];
for (let i = 0; i < runs; i++) {
  program.push(await measure(join(build, "app/quorvane"), ["--automation"]));
  reference.push(await measure(join(build, "bench/webkit_reference"), [pageUrl, "--automation"]));
}
page.close();

function report(label, samples) {
  const m = median(samples, (s) => s.total.pss);
  console.log(`${label}: Pss ${mb(m.total.pss)} MB, private dirty ${mb(m.total.privateDirty)} MB (run of median Pss)`);
  const byRole = new Map();
  for (const p of m.processes) {
    const r = byRole.get(p.role) ?? { pss: 0, privateDirty: 0, count: 0 };
    byRole.set(p.role, { pss: r.pss + p.pss, privateDirty: r.privateDirty + p.privateDirty, count: r.count + 1 });
  }
  for (const [name, r] of byRole) {
    const count = r.count > 1 ? ` (${r.count} processes)` : "";
    console.log(`  ${name.padEnd(16)} Pss ${mb(r.pss).padStart(6)} MB   private dirty ${mb(r.privateDirty).padStart(6)} MB${count}`);
  }
  const c = m.core;
  console.log(
    `  main process's Pss: mapped files ${mb(c.files)} MB, heap ${mb(c.heap)} MB, other anonymous ${mb(c.anonymous)} MB, main stack ${mb(c.stacks)} MB`,
  );
}

console.log(`idle memory ${settleMs / 1000} s after the first render, ${runs} runs each, page from ${page.dist}`);
report("program", program);
report("bare WebKitGTK over loopback HTTP", reference);

// The figures compare each program run with the reference run right after
// it, so that what else the machine runs meanwhile (it changes how shared
// pages divide) weighs on both alike; pairs with other WebKit processes
// beside them are left out when there are clean ones.
let pairs = program.map((p, i) => ({ p, r: reference[i] }));
const clean = pairs.filter(({ p, r }) => p.others === 0 && r.others === 0);
if (clean.length < pairs.length) {
  console.log(`note: ${pairs.length - clean.length} of ${pairs.length} pairs had other WebKit processes beside them` +
    (clean.length > 0 ? "; they are left out" : "; Pss is lower for their shared pages"));
}
if (clean.length > 0) pairs = clean;
const medianNumber = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mainPss = medianNumber(pairs.map(({ p, r }) => p.processes[0].pss - r.processes[0].pss));
const mainDirty = medianNumber(pairs.map(({ p, r }) => p.processes[0].privateDirty - r.processes[0].privateDirty));
console.log(`main process beyond the bare window's (median of ${pairs.length} pairs): Pss ${mb(mainPss)} MB, private dirty ${mb(mainDirty)} MB`);
const pssRatio = medianNumber(pairs.map(({ p, r }) => p.total.pss / r.total.pss));
const dirtyRatio = medianNumber(pairs.map(({ p, r }) => p.total.privateDirty / r.total.privateDirty));
console.log(`ratio program/reference (median of ${pairs.length} pairs): Pss ${pssRatio.toFixed(2)}, private dirty ${dirtyRatio.toFixed(2)}`);
