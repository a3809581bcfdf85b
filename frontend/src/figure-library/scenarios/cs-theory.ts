/**
 * Theory of computation: a DFA reading a string, the subset construction
 * from an NFA, and Turing machines at work.
 */
import type { Dataset, NamedArgs } from "../../figure-language";
import { parseMoves, runTuring, TURING_MACHINES } from "../../figure-language";
import { c5 } from "../build-kit";
import { choice, integer, list, num, pace, text, yes, yesNo, type Scenario, type ScenarioValues } from "../scenario";
import { csList, csRowView, nameTex, nodeComponent, paceSeconds, plainText, produce, producerCall, traceBottom, traceExtent, ScenarioErrorOf } from "./cs-kit";

/** States on a circle (a row for two): centre, radius. */
function circlePlaces(n: number, cx: number, cy: number, r: number): [number, number][] {
  if (n === 1) return [[cx, cy]];
  if (n === 2) return [[cx - r, cy], [cx + r, cy]];
  return Array.from({ length: n }, (_, i) => {
    const a = Math.PI - (2 * Math.PI * i) / n;
    return [cx + r * Math.cos(a), cy + r * Math.sin(a)] as [number, number];
  });
}

/** The arcs of a machine drawn between placed states: straight or bent, loops above, symbols beside. */
function arcLines(
  arcs: readonly { from: number; to: number; symbols: readonly string[] }[],
  at: readonly [number, number][],
  radius: number,
  colour = "muted",
): string[] {
  const lines: string[] = [];
  const pairs = new Set(arcs.map((a) => `${a.from} ${a.to}`));
  for (const a of arcs) {
    const label = a.symbols.map((s) => (s === "eps" ? "\\varepsilon" : s)).join(",");
    const [x0, y0] = at[a.from]!;
    if (a.from === a.to) {
      lines.push(`circle(point(${c5(x0)}, ${c5(y0 + radius + 0.28)}), 0.3) ${colour}`);
      lines.push(`label(point(${c5(x0)}, ${c5(y0 + radius + 0.85)}), "$${label}$") at=center`);
      continue;
    }
    const [x1, y1] = at[a.to]!;
    const d = Math.hypot(x1 - x0, y1 - y0) || 1;
    const [ux, uy] = [(x1 - x0) / d, (y1 - y0) / d];
    // Two arcs between the same states bend apart.
    const bend = pairs.has(`${a.to} ${a.from}`) ? 0.25 : 0;
    const [nx, ny] = [-uy * bend, ux * bend];
    const P = `point(${c5(x0 + ux * radius + nx)}, ${c5(y0 + uy * radius + ny)})`;
    const Q = `point(${c5(x1 - ux * radius + nx)}, ${c5(y1 - uy * radius + ny)})`;
    lines.push(`vector(${P}, ${Q}) ${colour}`);
    lines.push(`label(point(${c5((x0 + x1) / 2 + nx * 1.8 - uy * 0.2)}, ${c5((y0 + y1) / 2 + ny * 1.8 + ux * 0.2)}), "$${label}$") at=center`);
  }
  return lines;
}

// ------------------------------------------------------------------- DFA run

const DFA_PRESETS = ["multiples", "even_a", "contains_ab", "ends_01", "custom"] as const;

/** The moves, accepting states and example of a preset DFA. */
export function dfaPreset(preset: string, k: number): { moves: string; accepting: string; example: string } {
  switch (preset) {
    case "multiples": {
      const moves: string[] = [];
      for (let r = 0; r < k; r++) for (const b of [0, 1]) moves.push(`r${r} ${b} r${(2 * r + b) % k}`);
      return { moves: moves.join("; "), accepting: "r0", example: (k * 5).toString(2) };
    }
    case "even_a":
      return { moves: "E a O; E b E; O a E; O b O", accepting: "E", example: "abbaab" };
    case "contains_ab":
      return { moves: "s a A; s b s; A a A; A b F; F a F; F b F", accepting: "F", example: "bbaab" };
    case "ends_01":
      return { moves: "s 0 Z; s 1 s; Z 0 Z; Z 1 Y; Y 0 Z; Y 1 s", accepting: "Y", example: "11001" };
    default:
      return { moves: "", accepting: "", example: "0110" };
  }
}

type DfaData = Dataset & {
  states: { name: string; tex: string }[];
  accepting: number[];
  arcs: { from: number; to: number; symbols: string[] }[];
  path: number[];
  accepted: boolean;
  words: string[];
};

function dfaCall(v: ScenarioValues) {
  const preset = text(v, "preset");
  const k = num(v, "divisor");
  const table = preset === "custom" ? { moves: plainText(text(v, "moves")), accepting: plainText(text(v, "accepting")), example: "" } : dfaPreset(preset, k);
  const given = text(v, "input").replace(/\s+/g, "");
  let input = given === "" ? table.example : plainText(given);
  if (preset === "custom" && given === "") {
    const machine = parseMoves(table.moves, table.accepting, false);
    input = [0, 1, 1, 0].map((i) => machine.alphabet[i % machine.alphabet.length] ?? "").join("");
  }
  const named: NamedArgs = preset === "multiples" ? { mod: k } : {};
  const args = [table.moves, table.accepting, input];
  const ds = produce("dfarun", args, named) as DfaData;
  return { args, named, ds, input };
}

const dfaRun: Scenario = {
  id: "dfa_run",
  title: "A finite automaton reading a string",
  topic: "theory of computation",
  level: "undergraduate",
  description:
    "A deterministic finite automaton reading its input symbol by symbol, one arrow per symbol, the string accepted when it ends in a double-ringed state: binary multiples of k (a state per remainder), an even number of a's, containing ab, ending in 01, or your own moves; the first strings it accepts are listed.",
  params: [
    choice("preset", DFA_PRESETS, "multiples", "binary multiples of k, an even number of a, contains ab, ends in 01, or your own"),
    integer("divisor", 3, "multiples: k, so the states are the remainders 0 to k − 1", 2, 7),
    list("input", "", "the string to read (blank for the preset's example; at most 20 symbols)"),
    list("moves", "A 0 A; A 1 B; B 0 C; B 1 A; C 0 B; C 1 C", 'custom: moves "from symbol to", the first state the start'),
    list("accepting", "A", "custom: the accepting states"),
    yesNo("language", "yes", "list the first strings it accepts"),
    pace(0.9),
  ],
  build(v) {
    const { args, named, ds, input } = dfaCall(v);
    const n = ds.states.length;
    const { cells } = traceExtent(ds);
    const bottom = traceBottom(ds);
    const r = Math.max(1.6, n * 0.55);
    const width = Math.max(cells + 1.6, 2 * r + 3);
    const cy = 2.2 + r;
    const at = circlePlaces(n, (width - 1.4) / 2, cy, r);
    const top = cy + r + 2.6;
    const view = csRowView([-1.4, width], [bottom, top]);
    const frames = ds.type === "trace" ? ds.frames.length : 1;
    const perFrame = Array.from({ length: frames }, (_, f) => ds.path[Math.min(f, ds.path.length - 1)]!);
    const lines = [
      view.line,
      producerCall("T", "dfarun", args, named),
      `s = step(T) animate ${paceSeconds(frames, num(v, "pace"))}s`,
      "f = floor(s)",
      `Q = ${csList(perFrame)}`,
      ...nodeComponent(0.42),
      ...arcLines(ds.arcs, at, 0.42),
    ];
    ds.states.forEach((st, i) => {
      const [x, y] = at[i]!;
      const P = `point(${c5(x)}, ${c5(y)})`;
      lines.push(`node(${P}, cond(Q[f] == ${i}, cond(f == ${frames - 1}, ${ds.accepted ? 6 : 8}, 1), 0))`);
      if (ds.accepting.includes(i)) lines.push(`circle(${P}, 0.32) ink`);
      lines.push(`label(${P}, "$${nameTex(st.name)}$") at=center`);
    });
    const [sx, sy] = at[0]!;
    lines.push(`vector(point(${c5(sx - 1.2)}, ${c5(sy)}), point(${c5(sx - 0.45)}, ${c5(sy)})) ink`);
    lines.push("array(T, s, 0, 0)");
    if (yes(v, "language")) {
      const words = ds.words.map((w) => (w === "" ? "ε" : w)).join(", ");
      lines.push(`text(-1.2, ${c5(top - 0.8)}, "accepts ${words || "nothing"}${ds.words.length >= 8 ? ", …" : ""}") muted at=below_right`);
    }
    void input;
    return lines.join("\n");
  },
  facts(v) {
    const { ds, input } = dfaCall(v);
    return [
      `Input: ${input === "" ? "the empty string" : input}.`,
      `States passed: ${ds.path.map((q) => ds.states[q]!.name).join(", ")}.`,
      ds.accepted ? "Accepted." : "Rejected.",
    ].join("\n");
  },
};

// ------------------------------------------------------------------- subset

const NFA_PRESETS: Readonly<Record<string, { moves: string; accept: string }>> = {
  ends_01: { moves: "q0 0 q0; q0 1 q0; q0 0 q1; q1 1 q2", accept: "q2" },
  third_last_1: { moves: "q0 0 q0; q0 1 q0; q0 1 q1; q1 0 q2; q1 1 q2; q2 0 q3; q2 1 q3", accept: "q3" },
  contains_aba: { moves: "p a p; p b p; p a q; q b r; r a s; s a s; s b s", accept: "s" },
  dragon_abb: {
    moves: "0 eps 1; 0 eps 7; 1 eps 2; 1 eps 4; 2 a 3; 4 b 5; 3 eps 6; 5 eps 6; 6 eps 1; 6 eps 7; 7 a 8; 8 b 9; 9 b 10",
    accept: "10",
  },
};

type SubsetData = Dataset & { dfa: { name: string; set: string[]; moves: (string | null)[] }[]; alphabet: string[] };

function subsetCall(v: ScenarioValues) {
  const preset = text(v, "preset");
  const table = preset === "custom" ? { moves: plainText(text(v, "moves")), accept: plainText(text(v, "accepting")) } : NFA_PRESETS[preset]!;
  const machine = parseMoves(table.moves, table.accept, true);
  if (machine.states.length > 12) throw ScenarioErrorOf("at most 12 states");
  const ds = produce("subset", [table.moves, table.accept]) as SubsetData;
  return { table, machine, ds };
}

const nfaSubset: Scenario = {
  id: "nfa_subset_construction",
  title: "From an NFA to a DFA: the subset construction",
  topic: "theory of computation",
  level: "graduate",
  description:
    "A nondeterministic automaton (above) turned into a deterministic one (below) move by move: each DFA state is the ε-closed set of NFA states reachable on a word, found breadth first, only reachable sets kept, the table of moves filling beside. Presets: strings ending in 01, the third symbol from the end a 1, containing aba, and Thompson's NFA for (a|b)*abb.",
  params: [
    choice("preset", [...Object.keys(NFA_PRESETS), "custom"], "dragon_abb", "which NFA"),
    list("moves", "0 a 0; 0 b 0; 0 a 1; 1 eps 2; 2 b 3", 'custom: moves "from symbol to" (eps for ε), the first state the start; at most 12 states'),
    list("accepting", "3", "custom: the accepting states"),
    pace(1),
  ],
  build(v) {
    const { table, machine, ds } = subsetCall(v);
    const frames = ds.type === "trace" ? ds.frames : [];
    // A DFA state shows from the step whose note names it new (the start from the first).
    const appear = ds.dfa.map((d, i) => {
      if (i === 0) return 0;
      const k = frames.findIndex((fr) => (fr.note ?? "").endsWith(`new, so it is ${d.name}.`));
      return k < 0 ? 0 : k;
    });
    const n = machine.states.length;
    const m = ds.dfa.length;
    const width = Math.max(14, 1.6 * Math.max(n, m) + 1);
    const nfaY = -1.3;
    const dfaY = -4.6;
    const tableY = -7.2;
    const bottom = tableY - 0.75 * (m + 1) - 0.3;
    const spread = (count: number, y: number, wobble: number) =>
      Array.from({ length: count }, (_, i) => [((i + 0.5) * (width - 1.4)) / count - 0.4, y + (i % 2 === 0 ? 0 : wobble)] as [number, number]);
    const nfaAt = spread(n, nfaY, -1);
    const dfaAt = spread(m, dfaY, -1);
    const view = csRowView([-1.4, width], [bottom, 1.2]);
    // A move of the table shows from the step that works it out.
    const moveAt = ds.dfa.map((d) =>
      ds.alphabet.map((a) => {
        const D = d.name === "∅" ? "\\emptyset" : d.name;
        const k = frames.findIndex((fr) => (fr.note ?? "").startsWith(`$\\delta(${D}, ${a})`));
        return k < 0 ? frames.length - 1 : k;
      }),
    );
    const lines = [
      view.line,
      producerCall("T", "subset", [table.moves, table.accept]),
      `s = step(T) animate ${paceSeconds(frames.length, num(v, "pace"))}s`,
      "f = floor(s)",
      `AP = ${csList(appear)}`,
      ...nodeComponent(0.36),
    ];
    const nfaArcs = new Map<string, { from: number; to: number; symbols: string[] }>();
    for (const mv of machine.moves) {
      const key = `${mv.from} ${mv.to}`;
      const arc = nfaArcs.get(key) ?? { from: mv.from, to: mv.to, symbols: [] };
      arc.symbols.push(mv.symbol);
      nfaArcs.set(key, arc);
    }
    lines.push(...arcLines([...nfaArcs.values()], nfaAt, 0.36));
    machine.states.forEach((st, i) => {
      const P = `point(${c5(nfaAt[i]![0])}, ${c5(nfaAt[i]![1])})`;
      lines.push(`node(${P}, 0)`);
      if (machine.accepting.includes(i)) lines.push(`circle(${P}, 0.27) ink`);
      lines.push(`label(${P}, "$${nameTex(st)}$") at=center`);
    });
    const index = new Map(ds.dfa.map((d, i) => [d.name, i]));
    ds.dfa.forEach((d, i) => {
      d.moves.forEach((to, k) => {
        if (to === null || !index.has(to)) return;
        const j = index.get(to)!;
        const shown = Math.max(appear[i]!, appear[j]!);
        for (const l of arcLines([{ from: i, to: j, symbols: [ds.alphabet[k]!] }], dfaAt, 0.36, "accent")) lines.push(`${l} when f >= ${shown}`);
      });
    });
    const accepting = new Set(machine.accepting.map((q) => machine.states[q]));
    ds.dfa.forEach((d, i) => {
      const P = `point(${c5(dfaAt[i]![0])}, ${c5(dfaAt[i]![1])})`;
      lines.push(`node(${P}, cond(f == AP[${i}], 1, 0)) when f >= AP[${i}]`);
      if (d.set.some((q) => accepting.has(q))) lines.push(`circle(${P}, 0.27) ink when f >= AP[${i}]`);
      lines.push(`label(${P}, "$${d.name === "∅" ? "\\emptyset" : d.name}$") at=center when f >= AP[${i}]`);
    });
    // The table: each DFA state with its set of NFA states, and where each symbol leads.
    const col = (k: number) => width * 0.55 + 1.8 * k;
    lines.push(`text(-1.2, ${c5(tableY)}, "DFA state = set of NFA states") muted at=right`);
    ds.alphabet.forEach((a, k) => lines.push(`text(${c5(col(k))}, ${c5(tableY)}, "$${a}$") muted at=center`));
    ds.dfa.forEach((d, i) => {
      const y = tableY - 0.75 * (i + 1);
      const name = d.name === "∅" ? "\\emptyset" : d.name;
      const set = `\\{${d.set.map(nameTex).join(", ")}\\}`;
      const accepting = d.set.some((q) => machine.accepting.some((a) => machine.states[a] === q));
      lines.push(`text(-1.2, ${c5(y)}, "$${name} = ${set}$${accepting ? " (accepting)" : ""}") at=right when f >= AP[${i}]`);
      d.moves.forEach((to, k) => {
        if (to === null) return;
        lines.push(`text(${c5(col(k))}, ${c5(y)}, "$${to === "∅" ? "\\emptyset" : to}$") accent at=center when f >= ${moveAt[i]![k]}`);
      });
    });
    // The array mark writes each step's note at the top; its cells lie outside the view.
    lines.push("array(T, s, 1000, 1000)");
    return lines.join("\n");
  },
  facts(v) {
    const { machine, ds } = subsetCall(v);
    const accepting = new Set(machine.accepting.map((q) => machine.states[q]));
    const states = ds.dfa.map((d) => `${d.name} = {${d.set.join(", ")}}${d.set.some((q) => accepting.has(q)) ? " (accepting)" : ""}`);
    const moves = ds.dfa.flatMap((d) => d.moves.flatMap((to, k) => (to === null ? [] : [`δ(${d.name}, ${ds.alphabet[k]}) = ${to}`])));
    return `The DFA has ${ds.dfa.length} states: ${states.join("; ")}.\nMoves: ${moves.join("; ")}.`;
  },
};

// ------------------------------------------------------------ Turing machine

const MACHINES = ["increment", "unary_add", "palindrome", "busy_beaver_2", "busy_beaver_3", "busy_beaver_4"] as const;

function turingCall(v: ScenarioValues) {
  const machine = text(v, "machine");
  const given = plainText(text(v, "input")).replace(/\s+/g, "");
  const args = given === "" ? [machine] : [machine, given];
  const ds = produce("turing", args);
  const run = runTuring(machine, given === "" ? TURING_MACHINES[machine]!.example : given);
  return { machine, args, ds, run, input: given === "" ? TURING_MACHINES[machine]!.example : given };
}

const turingMachine: Scenario = {
  id: "turing_machine",
  title: "A Turing machine at work: tape, head, state",
  topic: "theory of computation",
  level: "graduate",
  description:
    "A Turing machine run step by step, its tape, head and state shown and the rule just used lit in its table: binary increment, unary addition, a palindrome checker, and the 2-, 3- and 4-state busy beavers; the steps and the 1s on the tape are counted. Inputs have at most 14 symbols.",
  params: [
    choice("machine", MACHINES, "busy_beaver_3", "which machine"),
    list("input", "", "the input on the tape (blank for the machine's example: 1011, 111+11, abba, or a blank tape)"),
    yesNo("table", "yes", "the machine's table, with the rule just used"),
    pace(0.5),
  ],
  build(v) {
    const { args, ds, run, machine } = turingCall(v);
    const { cells } = traceExtent(ds);
    const rules = TURING_MACHINES[machine]!.rules.split(";").map((r) => r.trim());
    const showTable = yes(v, "table");
    const rows = Math.ceil(rules.length / 3);
    const bottom = showTable ? Math.min(traceBottom(ds), -3.2 - 0.8 * rows) : traceBottom(ds);
    const view = csRowView([-1.4, Math.max(cells + 1.6, 14)], [bottom, 1.2]);
    const frames = ds.type === "trace" ? ds.frames.length : 1;
    const used = run.configs.map((c) => (c.rule === undefined ? -1 : rules.indexOf(c.rule)));
    const lines = [view.line, producerCall("T", "turing", args), `s = step(T) animate ${paceSeconds(frames, num(v, "pace"))}s`, "f = floor(s)", "array(T, s, 0, 0)"];
    if (showTable) {
      lines.push(`RU = ${csList(used.slice(0, frames))}`);
      const colWidth = (Math.max(cells + 1.6, 14) + 1) / 3;
      rules.forEach((rule, k) => {
        const x = -1.2 + (k % 3) * colWidth;
        const y = -3 - 0.8 * Math.floor(k / 3);
        const [state, read, write, move, next] = rule.split(/\s+/);
        lines.push(`rect(${c5(x)}, ${c5(y - 0.65)}, ${c5(colWidth - 0.2)}, 0.7) fill=green opacity=0.35 width=0 when RU[f] == ${k}`);
        lines.push(`text(${c5(x + 0.1)}, ${c5(y - 0.3)}, "$${nameTex(state!)}, ${read === "_" ? "\\sqcup" : read} \\to ${write === "_" ? "\\sqcup" : write}, ${move}, ${nameTex(next!)}$") at=right`);
      });
    }
    return lines.join("\n");
  },
  facts(v) {
    const { run, input } = turingCall(v);
    const last = run.configs[run.configs.length - 1]!;
    const steps = run.configs.length - 1;
    const tape = run.tapeText(last.tape);
    const ones = [...tape].filter((c) => c === "1").length;
    const cleaned = run.machine.showBlank ? tape.replace(/^0+|0+$/g, "") : tape;
    return [
      `Input: ${input === "" ? "a blank tape" : input}.`,
      run.halted ? `Halts in state ${last.state} after ${steps} steps.` : `Does not halt within ${steps} steps.`,
      `Tape left: ${cleaned === "" ? "a blank tape" : cleaned}; ${ones} ones.`,
    ].join("\n");
  },
};

export const CS_THEORY_SCENARIOS: readonly Scenario[] = [dfaRun, nfaSubset, turingMachine];
