// A finished answer read in a module worker of its own, so that reading a
// long answer never holds the page.

import "./worker-document";
import type { LabelRecord } from "../lesson";
import { parseLesson } from "../lesson/parse";

interface Ask {
  readonly id: number;
  readonly text: string;
  readonly extraLabels?: ReadonlyMap<string, LabelRecord>;
}

const scope = self as unknown as { postMessage(message: unknown): void; onmessage: ((event: MessageEvent<Ask>) => void) | null };

scope.onmessage = ({ data }) => {
  const doc = parseLesson(data.text, data.extraLabels === undefined ? {} : { extraLabels: data.extraLabels });
  try {
    scope.postMessage({ id: data.id, doc });
  } catch {
    // A reading that cannot be sent is made again on the page.
    scope.postMessage({ id: data.id, doc: null });
  }
};
