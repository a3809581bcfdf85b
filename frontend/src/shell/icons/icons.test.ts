import { expect, test } from "vitest";
import { ICONS } from "./paths";

test("the icon set has every icon the page's parts draw with, and nothing else", () => {
  const names =
    "search help figures tex python plugins data assistant run autofix stop clear idea sparkles wand undock dock close install trash gear tools call verify recheck folderAdd fileAdd fileImport filterClear index mail send chatAdd forward edit check save undo redo split code eye back up copy down palette play pause previous next read steps stepThrough narrative compute add sigma key external signIn signOut connection";
  expect(Object.keys(ICONS).sort()).toEqual(names.split(" ").sort());
});

