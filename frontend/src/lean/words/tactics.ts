// One tactic told in words, by a table of patterns tried in order.

import { code, joinParts, lowerFirst, type Part, tex, text } from "./parts";
import { leanToTeX, varTeX } from "./tex";

function normalise(tactic: string): string {
  let t = tactic.trim().replace(/\s+/g, " ");
  t = t.replace(/^·\s*/, "");
  t = t.replace(/^case(?: [^\s=]+)+ =>\s*/, "");
  return t;
}

/** Splits at a separator outside brackets. */
function splitTop(s: string, sep: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < s.length; i++) {
    const ch = s[i]!;
    if ("([{⟨".includes(ch)) depth++;
    else if (")]}⟩".includes(ch)) depth = Math.max(0, depth - 1);
    else if (depth === 0 && s.startsWith(sep, i)) {
      out.push(s.slice(start, i));
      start = i + sep.length;
      i += sep.length - 1;
    }
  }
  out.push(s.slice(start));
  return out.map((p) => p.trim());
}

/** The names a pattern binds. */
export function patternNames(pattern: string): string[] {
  return pattern
    .replace(/[⟨⟩()[\]]/g, " ")
    .split(/[\s,]+/)
    .filter((w) => w !== "" && w !== "_" && w !== "-" && w !== "with" && w !== "|");
}

const formulas = (xs: readonly string[]) => joinParts(xs.map((x) => [tex(leanToTeX(x))]));
const vars = (xs: readonly string[]) => joinParts(xs.map((x) => [tex(varTeX(x))]));
const codes = (xs: readonly string[]) => joinParts(xs.map((x) => [code(x)]));

/** The words of a trailing " at X": " everywhere", or " in h and the goal". */
function location(at: string | undefined): Part[] {
  if (at === undefined) return [];
  const names = at.trim().split(" ").filter(Boolean);
  if (names.includes("*")) return [text(" everywhere")];
  return [text(" in "), ...joinParts(names.map((n) => (n === "⊢" ? [text("the goal")] : [tex(leanToTeX(n))])))];
}

function splitAt(t: string): [string, string | undefined] {
  // One way only to split the names, so a long list cannot make the match backtrack.
  const m = /^(.*?) at ([^\s[\]]+(?: [^\s[\]]+)*)$/.exec(t);
  return m ? [m[1]!, m[2]!] : [t, undefined];
}

function rewriteRules(list: string): Part[] {
  const rules = splitTop(list, ",").filter(Boolean);
  const counts = new Map<string, { rest: string; reverse: boolean; n: number }>();
  for (const rule of rules) {
    const m = /^(←|<-)\s*(.*)$/.exec(rule);
    const reverse = m !== null;
    const rest = m ? m[2]! : rule;
    const key = `${reverse ? "←" : ""}${rest}`;
    const known = counts.get(key);
    if (known) known.n += 1;
    else counts.set(key, { rest, reverse, n: 1 });
  }
  return joinParts(
    [...counts.values()].map(({ rest, reverse, n }) => [
      code(rest),
      ...(reverse ? [text(" (from right to left)")] : []),
      ...(n === 2 ? [text(" (twice)")] : n > 2 ? [text(` (${n} times)`)] : []),
    ]),
  );
}

function induction(t: string): Part[] | null {
  const m = /^induction'? (.+)$/.exec(t);
  if (!m) return null;
  let rest = m[1]!.replace(/ with\b.*$/, "");
  let generalizing: string[] = [];
  const g = / generalizing (.+)$/.exec(rest);
  if (g) {
    generalizing = g[1]!.split(" ").filter(Boolean);
    rest = rest.slice(0, g.index);
  }
  let using = "";
  const u = / using (\S+)/.exec(rest);
  if (u) {
    using = u[1]!;
    rest = rest.slice(0, u.index) + rest.slice(u.index + u[0].length);
  }
  const targets = rest.split(",").map((s) => s.trim()).filter(Boolean);
  const x = targets[0] ?? "";
  const parts: Part[] = [];
  if (/le_induction|leRec/.test(using) && targets[1]) parts.push(text("By induction on "), tex(varTeX(x)), text(" from the least value "), tex(varTeX(targets[1])), text(" allows"));
  else if (/strong|lt_wfRel|WellFounded/i.test(using)) parts.push(text("By strong induction on "), tex(varTeX(x)), text(": assume the statement for every smaller value"));
  else if (/^Finset\.(induction|induction_on|cons_induction)$/.test(using)) parts.push(text("By induction on the finite set "), tex(varTeX(x)), text(": first the empty set, then adding one element"));
  else parts.push(text("By induction on "), tex(varTeX(x)));
  if (generalizing.length > 0) parts.push(text(", for every "), ...vars(generalizing));
  parts.push(text("."));
  return parts;
}

type Rule = (t: string) => Part[] | null;

const SPLIT_IFS = /^split_ifs(?= |$)/;
const NORM_NUM = /^norm_num(?= |$)/;
const FIELD_SIMP = /^field_simp(?= |$)/;

const word = (w: string) => new RegExp(`^(?:${w})(?= |$)`);
const fixed = (pattern: string, sentence: string): Rule => {
  const re = word(pattern);
  return (t) => (re.test(t) ? [text(sentence)] : null);
};

/** The rules, in the order they are tried: the first that matches tells the tactic. */
export const TACTIC_RULES: readonly (readonly [string, Rule])[] = [
  ["intro", (t) => {
    const m = /^(?:intro|intros|rintro) (.+)$/.exec(t);
    const names = m ? patternNames(m[1]!) : [];
    return names.length > 0 ? [text("Let "), ...vars(names), text(" be arbitrary.")] : null;
  }],
  ["rcases alternatives", (t) => {
    const m = /^rcases (.+?) with (.+)$/.exec(t);
    if (!m) return null;
    const alts = splitTop(m[2]!, "|");
    return alts.length > 1 && alts.every((a) => /^[^\s⟨⟩()[\]]+$/.test(a)) ? [text("Split into cases on "), code(m[1]!), text(".")] : null;
  }],
  ["obtain", (t) => {
    const m = /^obtain (.+?) := (.+)$/.exec(t) ?? /^obtain (.+?) with (.+)$/.exec(t);
    const r = /^rcases (.+?) with (.+)$/.exec(t);
    const [pattern, source] = m ? [m[1]!, m[2]!] : r ? [r[2]!, r[1]!] : [null, null];
    if (pattern === null || source === null) return null;
    const names = patternNames(pattern);
    const alts = splitTop(pattern, "|");
    if (alts.length > 1) {
      return [text("From "), code(source), text(`, consider each of the ${alts.length} cases`), ...(names.length > 0 ? [text("; in each, obtain "), ...vars(names)] : []), text(".")];
    }
    return [text("From "), code(source), text(", obtain "), ...vars(names), text(".")];
  }],
  ["cases <;> cases <;>", (t) => {
    if (!t.includes("<;>")) return null;
    const parts = splitTop(t, "<;>");
    if (parts.length < 3 || !parts.slice(0, -1).every((p) => /^cases \S+$/.test(p))) return null;
    const last = narrateTactic(parts.at(-1)!);
    if (!last) return null;
    return [text("Consider every case of "), ...formulas(parts.slice(0, -1).map((p) => p.slice(6))), text("; in each, "), ...lowerFirst(last)];
  }],
  ["<;>", (t) => {
    if (!t.includes("<;>")) return null;
    const parts = splitTop(t, "<;>");
    if (parts.length !== 2) return null;
    const a = narrateTactic(parts[0]!);
    const b = narrateTactic(parts[1]!);
    return a && b ? [...a, text(" On every goal this leaves: "), ...b] : null;
  }],
  ["have := X", (t) => {
    const m = /^have := (.+)$/.exec(t);
    return m ? [text("We have the fact "), code(m[1]!), text(".")] : null;
  }],
  ["have : P", (t) => {
    const m = /^have : (.+?)(?: := (.+))?$/.exec(t);
    return m ? [text("We have "), tex(leanToTeX(m[1]!)), text(m[2] === undefined || m[2] === "by" ? ", proved next." : ".")] : null;
  }],
  ["by_cases", (t) => {
    const m = /^by_cases (?:\S+ : )?(.+)$/.exec(t);
    return m ? [text("Consider two cases: whether "), tex(leanToTeX(m[1]!)), text(" holds or not.")] : null;
  }],
  ["push_neg", (t) => {
    const [body, at] = splitAt(t);
    return body === "push_neg" ? [text("Push the negation inwards"), ...location(at), text(".")] : null;
  }],
  ["contrapose", (t) => {
    const m = /^contrapose!?(?: (\S+))?$/.exec(t);
    return m ? [text("Prove the contrapositive"), ...(m[1] ? [text(" of "), tex(varTeX(m[1]))] : []), text(": assume the conclusion fails, and show the hypothesis fails.")] : null;
  }],
  ["choose", (t) => {
    const m = /^choose (.+?) using (\S+)$/.exec(t);
    return m ? [text("From "), tex(varTeX(m[2]!)), text(", choose "), ...vars(patternNames(m[1]!)), text(" for every input at once.")] : null;
  }],
  ["exact_mod_cast", (t) => {
    const m = /^(?:exact_mod_cast|assumption_mod_cast)(?: (.+))?$/.exec(t);
    return m ? [text("This is "), ...(m[1] ? [code(m[1])] : [text("a hypothesis")]), text(", up to casts between number types.")] : null;
  }],
  ["norm_cast", (t) => {
    const [body, at] = splitAt(t);
    return /^(?:norm_cast|push_cast)(?: |$)/.test(body) ? [text("Move the casts between number types"), ...location(at), text(".")] : null;
  }],
  ["conv", (t) => {
    const m = /^(conv_lhs|conv_rhs|conv)\b.*=>/.exec(t);
    return m ? [text("Work inside "), text(m[1] === "conv_lhs" ? "the left side" : m[1] === "conv_rhs" ? "the right side" : "part of the goal"), text(":")] : null;
  }],
  ["decreasing_by", fixed("decreasing_by", "The recursion ends: each call is on a smaller argument.")],
  ["interval_cases", (t) => {
    const m = /^interval_cases (\S+)/.exec(t);
    return m ? [text("Try each of the finitely many values of "), tex(varTeX(m[1]!)), text(" that the hypotheses allow.")] : null;
  }],
  ["symm", fixed("symm", "Swap the two sides of the goal.")],
  ["split_ifs", (t) => (SPLIT_IFS.test(t) ? [text("Split on the conditions of the "), code("if"), text(".")] : null)],
  ["show", (t) => {
    const m = /^(?:show|change) (.+?)(?: from .*)?$/.exec(t);
    return m ? [text("It is the same to show "), tex(leanToTeX(m[1]!)), text(".")] : null;
  }],
  ["nth_rewrite", (t) => {
    const m = /^(?:nth_rewrite|nth_rw) \d+ \[(.*)\]/.exec(t);
    return m ? [text("Rewrite one occurrence using "), ...codes(splitTop(m[1]!, ",").filter(Boolean)), text(".")] : null;
  }],
  ["have h : P", (t) => {
    const m = /^have (\S+) : (.+?)(?: := (.+))?$/.exec(t);
    return m ? [text("We have "), tex(`${varTeX(m[1]!)} : ${leanToTeX(m[2]!)}`), text(m[3] === undefined || m[3] === "by" ? ", proved next." : ".")] : null;
  }],
  ["have h := X", (t) => {
    const m = /^have (\S+) := (.+)$/.exec(t);
    return m ? [text("Let "), tex(varTeX(m[1]!)), text(" be "), code(m[2]!), text(".")] : null;
  }],
  ["rw", (t) => {
    const [body, at] = splitAt(t);
    const m = /^(?:rw|rwa|rewrite) \[(.*)\]$/.exec(body);
    return m ? [text("Rewrite"), ...location(at), text(" using "), ...rewriteRules(m[1]!), text(".")] : null;
  }],
  ["simpa using", (t) => {
    const m = /^simpa\b.* using (.+)$/.exec(t);
    return m ? [text("Simplify, then close the goal with "), code(m[1]!), text(".")] : null;
  }],
  ["simp", (t) => {
    const [body, at] = splitAt(t);
    return /^(?:simp|simp_all|simpa|dsimp)(?:\?|!)?(?: |$)/.test(body) ? [text("Simplify"), ...location(at), text(".")] : null;
  }],
  ["convert", (t) => {
    const m = /^convert (.+?)(?: using \d+)?$/.exec(t);
    return m ? [text("The goal matches "), code(m[1]!), text(" up to differences, which remain to show.")] : null;
  }],
  ["norm_num", (t) => {
    const [body, at] = splitAt(t);
    return NORM_NUM.test(body) ? [text("Compute"), ...location(at), text(" with numerals.")] : null;
  }],
  ["field_simp", (t) => {
    const [body, at] = splitAt(t);
    return FIELD_SIMP.test(body) ? [text("Clear denominators"), ...location(at), text(".")] : null;
  }],
  ["ring", fixed("ring|ring_nf", "Both sides are equal as expressions in a commutative ring.")],
  ["abel", fixed("abel", "Both sides are equal in every commutative group: collect like terms.")],
  ["group", fixed("group", "Both sides are equal by the group axioms: cancel each element against its inverse.")],
  ["noncomm_ring", fixed("noncomm_ring", "Both sides are equal as expressions in a ring.")],
  ["linear_combination", (t) => {
    const m = /^linear_combination(?: (.+))?$/.exec(t);
    return m ? [text("Combine the hypotheses as "), code(m[1] ?? "0"), text(": what is left holds in every commutative ring.")] : null;
  }],
  ["set", (t) => {
    const m = /^set (\S+)(?: : .+?)? := (.+?)(?: with \S+)?$/.exec(t);
    return m ? [text("Write "), tex(varTeX(m[1]!)), text(" for "), code(m[2]!), text(".")] : null;
  }],
  ["wlog", (t) => {
    const m = /^wlog (\S+) : (.+?)(?: generalizing [^]*?)?(?: with (\S+))?$/.exec(t);
    return m
      ? [text("Without loss of generality, assume "), code(m[2]!), text(" ("), tex(varTeX(m[1]!)), text("): first, the other case is reduced to this one"), ...(m[3] ? [text(" by "), tex(varTeX(m[3]))] : []), text(".")]
      : null;
  }],
  ["linarith", fixed("linarith!?", "This follows from the hypotheses by linear arithmetic.")],
  ["nlinarith", fixed("nlinarith!?", "This follows from the hypotheses by nonlinear arithmetic.")],
  ["positivity", fixed("positivity", "The expression is positive, term by term.")],
  ["omega", fixed("omega", "This is linear arithmetic over the integers.")],
  ["decide", (t) => (t === "decide" ? [text("Lean decides this by computation.")] : null)],
  ["rfl", (t) => (t === "rfl" || t === "exact rfl" ? [text("Both sides are the same by definition.")] : null)],
  ["aesop", (t) => {
    const m = /^(aesop|tauto|trivial|assumption)(?= |$)/.exec(t);
    return m ? [text("This follows directly from what we have ("), code(m[1]!), text(").")] : null;
  }],
  ["exact", (t) => {
    const m = /^exact (.+)$/.exec(t);
    return m ? [text("This is exactly "), code(m[1]!), text(".")] : null;
  }],
  ["apply", (t) => {
    const m = /^apply (.+)$/.exec(t);
    return m ? [text("Apply "), code(m[1]!), text(".")] : null;
  }],
  ["refine", (t) => {
    const m = /^refine'? (.+)$/.exec(t);
    return m ? [text("Use "), code(m[1]!), text(", with the gaps still to fill.")] : null;
  }],
  ["use", (t) => {
    const m = /^use!? (.+)$/.exec(t);
    return m ? [text("Take "), ...joinParts(splitTop(m[1]!, ",").map((x) => [tex(leanToTeX(x))])), text(".")] : null;
  }],
  ["constructor", fixed("constructor", "Prove each part separately.")],
  ["induction", induction],
  ["| zero", (t) => (/^\| zero(?: |$)/.test(t) ? [text("Base case.")] : null)],
  ["| succ", (t) => {
    const m = /^\| succ (\S+) (\S+)/.exec(t);
    return m ? [text("Inductive step for "), tex(`${varTeX(m[1]!)} + 1`), text(", assuming "), tex(varTeX(m[2]!)), text(".")] : null;
  }],
  ["cases", (t) => {
    const m = /^(?:cases|rcases|match) (.+?)(?: with\b.*)?$/.exec(t);
    return m ? [text("Consider the cases of "), code(m[1]!), text(".")] : null;
  }],
  ["unfold", (t) => {
    const [body] = splitAt(t);
    const m = /^unfold (.+)$/.exec(body);
    return m ? [text("Unfold the definition of "), ...codes(m[1]!.split(" ")), text(".")] : null;
  }],
  ["specialize", (t) => {
    const m = /^specialize (\S+) (.+)$/.exec(t);
    return m ? [text("Specialise "), tex(varTeX(m[1]!)), text(" to "), code(m[2]!), text(".")] : null;
  }],
  ["by_contra", (t) => {
    const m = /^by_contra!?(?: (\S+))?$/.exec(t);
    return m ? [text("Suppose, for a contradiction, the opposite"), ...(m[1] ? [text(" ("), tex(varTeX(m[1])), text(")")] : []), text(".")] : null;
  }],
  ["exfalso", fixed("exfalso", "It is enough to reach a contradiction.")],
  ["calc", fixed("calc", "Calculate in a chain of steps.")],
  ["left/right", (t) => {
    const m = /^(left|right)$/.exec(t);
    return m ? [text(`Prove the ${m[1]} alternative.`)] : null;
  }],
  ["funext", fixed("funext", "Two functions are equal when they agree at every point.")],
  ["ext", fixed("ext", "Two objects of this kind are equal when their parts are.")],
  ["sorry", (t) => (/^(sorry|admit)$/.test(t) ? [text("This step is not proved: it is left as "), code("sorry"), text(".")] : null)],
  ["filter_upwards", (t) => {
    const m = /^filter_upwards(?: \[.*?\])?(?: with (.+))?$/.exec(t);
    return m ? [text("It is enough to argue for every point far enough along"), ...(m[1] ? [text(": take "), ...vars(patternNames(m[1]))] : []), text(".")] : null;
  }],
  ["gcongr", fixed("gcongr", "Compare the two sides term by term.")],
  ["fun_prop", fixed("fun_prop|continuity|measurability", "This regularity property follows from the parts it is built from.")],
];

/** The first words each rule can match; a rule not listed may match any tactic. */
const RULE_STARTS: Readonly<Record<string, readonly string[]>> = {
  intro: ["intro", "intros", "rintro"], "rcases alternatives": ["rcases"], obtain: ["obtain", "rcases"], "cases <;> cases <;>": ["cases"],
  "have := X": ["have"], "have : P": ["have"], by_cases: ["by_cases"], push_neg: ["push_neg"], contrapose: ["contrapose"], choose: ["choose"],
  exact_mod_cast: ["exact_mod_cast", "assumption_mod_cast"], norm_cast: ["norm_cast", "push_cast"], conv: ["conv", "conv_lhs", "conv_rhs"],
  decreasing_by: ["decreasing_by"], interval_cases: ["interval_cases"], symm: ["symm"], split_ifs: ["split_ifs"], show: ["show", "change"],
  nth_rewrite: ["nth_rewrite", "nth_rw"], "have h : P": ["have"], "have h := X": ["have"], rw: ["rw", "rwa", "rewrite"], "simpa using": ["simpa"],
  simp: ["simp", "simp_all", "simpa", "dsimp"], convert: ["convert"], norm_num: ["norm_num"], field_simp: ["field_simp"], ring: ["ring", "ring_nf"],
  abel: ["abel"], group: ["group"], noncomm_ring: ["noncomm_ring"], linear_combination: ["linear_combination"], set: ["set"], wlog: ["wlog"],
  linarith: ["linarith"], nlinarith: ["nlinarith"], positivity: ["positivity"], omega: ["omega"], decide: ["decide"], rfl: ["rfl", "exact"],
  aesop: ["aesop", "tauto", "trivial", "assumption"], exact: ["exact"], apply: ["apply"], refine: ["refine"], use: ["use"], constructor: ["constructor"],
  induction: ["induction"], "| zero": ["|"], "| succ": ["|"], cases: ["cases", "rcases", "match"], unfold: ["unfold"], specialize: ["specialize"],
  by_contra: ["by_contra"], exfalso: ["exfalso"], calc: ["calc"], "left/right": ["left", "right"], funext: ["funext"], ext: ["ext"],
  sorry: ["sorry", "admit"], filter_upwards: ["filter_upwards"], gcongr: ["gcongr"], fun_prop: ["fun_prop", "continuity", "measurability"],
};

const rulesByWord = new Map<string, Rule[]>();

/** The rules that can match a tactic starting with this word, in their order. */
function rulesFor(first: string): Rule[] {
  const key = first.replace(/[?!']+$/, "");
  let rules = rulesByWord.get(key);
  if (!rules) {
    rules = TACTIC_RULES.filter(([label]) => !Object.hasOwn(RULE_STARTS, label) || RULE_STARTS[label]!.includes(key)).map(([, rule]) => rule);
    if (rulesByWord.size < 4096) rulesByWord.set(key, rules);
  }
  return rules;
}

/** The sentence for one tactic, or nothing when no rule applies. */
export function narrateTactic(tactic: string): Part[] | null {
  const t = normalise(tactic);
  if (t === "") return null;
  const space = t.indexOf(" ");
  for (const rule of rulesFor(space < 0 ? t : t.slice(0, space))) {
    const parts = rule(t);
    if (parts) return parts;
  }
  return null;
}

/** The sentence for one tactic; without a rule, "Apply {first word}.". */
export function narrateTacticOrApply(tactic: string): Part[] {
  const said = narrateTactic(tactic);
  if (said) return said;
  const first = normalise(tactic).split(" ")[0] ?? "";
  return [text("Apply "), code(first), text(".")];
}
