import { describe, expect, test } from "vitest";
import { splitSelectors } from "./hiding";

describe("a rule's selectors, each queried on its own", () => {
  test.each([
    [".gone", [".gone"]],
    [".a .b, .c > .d", [".a .b", ".c > .d"]],
    [":is(.a, .b) .c, :not(.d, .e)", [":is(.a, .b) .c", ":not(.d, .e)"]],
    ['[title="x, y"], p', ['[title="x, y"]', "p"]],
    ["[title='x, (y'], p", ["[title='x, (y']", "p"]],
    ['[title="a \\" , b"], p', ['[title="a \\" , b"]', "p"]],
    [".a\\,b, .c", [".a\\,b", ".c"]],
    [":nth-child(2n of .a, .b), li", [":nth-child(2n of .a, .b)", "li"]],
  ])("%s", (list, selectors) => {
    expect(splitSelectors(list)).toEqual(selectors);
  });
});
