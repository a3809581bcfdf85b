// @vitest-environment jsdom
import Ajv from "ajv";
import fc from "fast-check";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { parseLesson } from "../lesson";
import { onPending, takePending } from "../python";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { runTool, toolsForEngine } from "./tools";
import type { LessonContext, ToolContext } from "./tool-types";

const SOURCE = "# One {#sec:one}\n\n:::theorem{#thm:a}\nText.\n:::\n";
const lesson: LessonContext = { id: "l", title: "One", source: SOURCE, doc: parseLesson(SOURCE), files: {} };
const contexts: ToolContext[] = [
  { lesson, question: { question: "Write a lesson", model: "m" } },
  { lesson: null, question: null },
];

/** What the model may send for `from`, beside whatever else. */
const oddFrom = fc.constantFrom<unknown>("5.7", -3, 1e300, Number.NaN, { at: 2 }, [4], null, true, 8000);

/** Arguments for a tool: anything at all, or its own properties holding anything (strings often). */
function argumentsFor(properties: readonly string[]): fc.Arbitrary<unknown> {
  const value = fc.oneof(fc.string({ maxLength: 30 }), fc.constantFrom("", "d-1", "A", "x", "1 2; 3 4"), fc.jsonValue({ maxDepth: 2 }));
  const own = fc.record(
    Object.fromEntries([...properties.filter((p) => p !== "from").map((p) => [p, value] as const), ["from", oddFrom] as const]),
    { requiredKeys: [] },
  );
  return fc.oneof(fc.jsonValue({ maxDepth: 3 }), own, own.chain((o) => fc.dictionary(fc.string({ maxLength: 8 }), fc.jsonValue({ maxDepth: 1 }), { maxKeys: 3 }).map((extra) => ({ ...extra, ...(o as object) }))));
}

function withoutFrom(args: unknown): unknown {
  if (typeof args !== "object" || args === null || Array.isArray(args)) return args;
  const { from: _from, ...rest } = args as Record<string, unknown>;
  return rest;
}

describe("every tool given the model's arguments", () => {
  let core: FakeCore;
  let stopPanel: () => void;
  beforeAll(() => {
    core = installFakeCore({
      answers: {
        draft_read: { id: "d-1", source: "# Draft\n\nSome text.\n", meta: {}, references: [] },
        draft_save: "d-1",
        draft_references_save: null,
      },
    });
    // The Python panel: every script the assistant hands over ends at once.
    stopPanel = onPending(() => takePending()?.resolve?.({ ok: true, output: "" }));
  });
  afterAll(() => {
    stopPanel();
    core.uninstall();
  });

  const ajv = new Ajv({ strict: false });
  test.each(toolsForEngine().map((tool) => [tool.name, tool] as const))(
    "%s answers plain text, never throws, and writes no draft from arguments its schema refuses",
    async (name, tool) => {
      const valid = ajv.compile(tool.inputSchema);
      await fc.assert(
        fc.asyncProperty(argumentsFor(Object.keys(tool.inputSchema.properties)), fc.constantFrom(...contexts), async (args, context) => {
          core.clearCalls();
          const answer = await runTool(name, args, context);
          expect(Object.keys(answer).sort()).toEqual(["isError", "text"]);
          expect(typeof answer.text).toBe("string");
          expect(typeof answer.isError).toBe("boolean");
          // `from` only pages the answer, read however it is written; the other arguments decide the write.
          if (answer.isError || !valid(withoutFrom(args))) {
            const writes = core.calls.filter((c) => c.command === "draft_save" || c.command === "draft_references_save");
            expect(writes).toEqual([]);
          }
        }),
        { numRuns: 40 },
      );
    },
    30_000,
  );
});
