// The Lean status line at the foot of the sidebar. It asks once which Lean
// the core found, and on the first start inside the program opens the
// set-up sheet when Lean or an optional part is missing.

import { useEffect, useState } from "react";
import { command, inDesktopShell } from "../shell";
import { openSetup } from "../shell/page-events";
import { markSetupOffered, setupOffered } from "../shell/storage";
import { isMissing, readOptionalParts } from "./model";

type Known =
  | { readonly state: "asking" }
  | { readonly state: "failed" }
  | { readonly state: "found"; readonly lake: boolean; readonly installed: readonly string[] };

function readToolchain(value: unknown): Known {
  const answer = (typeof value === "object" && value !== null ? value : {}) as { lake?: unknown; installed?: unknown };
  const installed = Array.isArray(answer.installed) ? answer.installed.filter((name): name is string => typeof name === "string") : [];
  return { state: "found", lake: typeof answer.lake === "string" && answer.lake !== "", installed };
}

export function leanStatusText(known: Known): string {
  if (!inDesktopShell()) return "Lean runs inside the app.";
  switch (known.state) {
    case "asking":
      return "Looking for Lean…";
    case "failed":
      return "The Lean toolchain check failed.";
    case "found":
      if (!known.lake) return "Lean is not set up: see what it needs";
      return `Lean: ${known.installed.length > 0 ? known.installed.join(", ") : "no toolchain installed yet"}`;
  }
}

/**
 * Offers the set-up once: opens the sheet when something is missing, and
 * never asks again. Answers whether it opened the sheet.
 */
async function offerSetup(lake: boolean): Promise<boolean> {
  if (setupOffered()) return false;
  let missing = !lake;
  try {
    missing ||= readOptionalParts(await command("downloads_status")).some(isMissing);
  } catch {
    // The offer is still made once: without the parts' answer only Lean counts.
  }
  if (missing) openSetup();
  markSetupOffered();
  return missing;
}

export function LeanStatus({ onToggleSetup }: { onToggleSetup: () => void }) {
  const [known, setKnown] = useState<Known>({ state: "asking" });
  // What came of the first-start offer, shown on the line for the program's tests.
  const [offer, setOffer] = useState<"pending" | "opened" | "none">("pending");

  useEffect(() => {
    if (!inDesktopShell()) return;
    let live = true;
    command("lean_toolchain").then(
      (answer) => {
        if (!live) return;
        const found = readToolchain(answer);
        setKnown(found);
        if (found.state === "found") {
          void offerSetup(found.lake).then((opened) => {
            if (live) setOffer(opened ? "opened" : "none");
          });
        }
      },
      () => {
        // Nothing is offered on a failed check: what Lean needs is not known.
        if (!live) return;
        setKnown({ state: "failed" });
        setOffer("none");
      },
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <button
      type="button"
      className="lean-status link-button"
      data-tip="What the app sets up and keeps on this computer, with sizes"
      data-offer={offer}
      onClick={onToggleSetup}
    >
      {leanStatusText(known)}
    </button>
  );
}
