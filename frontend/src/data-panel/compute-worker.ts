// The data language's readings and evaluations, in a module worker of their
// own so that neither holds the page.

import { computeData, type DataValue, type KindSpec, readDataValue } from "../data";

export type Ask =
  | { readonly id: number; readonly values: readonly DataValue[]; readonly expr: string }
  | { readonly id: number; readonly spec: KindSpec; readonly text: string };

const scope = self as unknown as { postMessage(message: unknown): void; onmessage: ((event: MessageEvent<Ask>) => void) | null };

scope.onmessage = ({ data }) =>
  scope.postMessage({
    id: data.id,
    result: "spec" in data ? readDataValue(data.spec, data.text) : computeData(data.values, data.expr),
  });
