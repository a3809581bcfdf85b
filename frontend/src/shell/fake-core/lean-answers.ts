// Answers of the Lean commands the core does not answer yet (proof steps,
// untrusted checks, independent re-checks, library cards and what the
// library proves), played from the Lean readers' fixtures.

import about from "../../lean/fixtures/about-mul_comm.json";
import card from "../../lean/fixtures/card-mul_comm.json";
import recheck from "../../lean/fixtures/recheck-ok.json";
import groups from "../../lean/fixtures/steps-groups.json";
import meanValue from "../../lean/fixtures/steps-meanvalue.json";
import untrusted from "../../lean/fixtures/untrusted-answers.json";
import type { FakeHandler } from "./core";

const NOTHING = { steps: [], messages: [], declarations: [], computations: [], lemmas: [], details: [], millis: 1 };

const text = (args: Record<string, unknown>, key: string) => (typeof args[key] === "string" ? (args[key] as string) : "");

/** The untrusted answer a code's words call for: sorry, an axiom, native_decide, a missing module, or a clean check. */
function untrustedFor(code: string): unknown {
  if (code.includes("Mathlib2")) return untrusted.missingModule;
  if (code.includes("sorry")) return untrusted.sorryAndAxiom;
  if (/\baxiom\b/.test(code)) return untrusted.declaredAxiom;
  if (code.includes("native_decide")) return untrusted.exampleNative;
  return untrusted.standard;
}

export const LEAN_FIXTURE_ANSWERS: Readonly<Record<string, FakeHandler>> = {
  lean_steps: (args) => {
    const code = text(args, "code");
    if (code.includes("namespace CollegeDemos.MeanValue")) return meanValue;
    if (code.includes("namespace Groups")) return groups;
    return NOTHING;
  },
  lean_check_untrusted: (args) => untrustedFor(text(args, "code")),
  lean_recheck: (args) => ({ ...recheck, module: text(args, "module") }),
  lean_library_card: (args) => {
    const name = text(args, "name");
    if (name === "mul_comm") return card;
    const module = text(args, "module");
    return { ...NOTHING, lemmas: [{ name, kind: "theorem", module, doc: null, statement: { binders: [], isProp: true, conclusionTeX: `\\mathrm{${name.replace(/_/g, "\\_")}}` } }] };
  },
  lean_library_about: (args) => (text(args, "name") === "mul_comm" ? about : []),
};
