// Vitest's global set-up: a folder for the run's one build of the browser
// tests' harness pages (see browser-harness.ts), removed when the run ends.
// The pages are built there only if a browser test asks for them.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    harnessBuild: string;
  }
}

export default function setup(project: TestProject) {
  const folder = mkdtempSync(join(tmpdir(), "quorvane-harnesses-"));
  project.provide("harnessBuild", folder);
  return () => rmSync(folder, { recursive: true, force: true });
}
