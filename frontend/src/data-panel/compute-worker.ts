// The data language's evaluations, in a module worker of their own so that
// no evaluation holds the page.

import { computeData, type DataValue } from "../data";

interface Ask {
  readonly id: number;
  readonly values: readonly DataValue[];
  readonly expr: string;
}

const scope = self as unknown as { postMessage(message: unknown): void; onmessage: ((event: MessageEvent<Ask>) => void) | null };

scope.onmessage = ({ data }) => scope.postMessage({ id: data.id, result: computeData(data.values, data.expr) });
