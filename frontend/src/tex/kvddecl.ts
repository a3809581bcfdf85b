/**
 * The TeX package `kvddecl`: \decl{Module/name}{content} typesets the content
 * as a link to the declaration's page.
 */
import { Configuration } from "@mathjax/src/js/input/tex/Configuration.js";
import { CommandMap } from "@mathjax/src/js/input/tex/TokenMap.js";
import NodeUtil from "@mathjax/src/js/input/tex/NodeUtil.js";
import TexError from "@mathjax/src/js/input/tex/TexError.js";
import type TexParser from "@mathjax/src/js/input/tex/TexParser.js";
import type { ParseMethod } from "@mathjax/src/js/input/tex/Types.js";
import { isDeclarationName } from "./declaration-name";

const decl: ParseMethod = (parser: TexParser, macro): void => {
  const name = String(macro);
  const target = parser.GetArgument(name);
  if (!isDeclarationName(target)) throw new TexError("BadDecl", "Not a declaration: %1", target);
  let content = parser.ParseArg(name);
  // An implicit row cannot carry attributes of its own in the output, so the
  // link goes on an explicit row holding the same children.
  if (NodeUtil.isInferred(content)) {
    const row = parser.create("node", "mrow");
    NodeUtil.copyChildren(content, row);
    NodeUtil.copyAttributes(content, row);
    content = row;
  }
  NodeUtil.setAttribute(content, "href", `#/decl/${target}`);
  NodeUtil.setAttribute(content, "class", "kvd-decl");
  parser.Push(content);
};

new CommandMap("kvddecl-macros", { decl });

export const KvddeclConfiguration = Configuration.create("kvddecl", {
  handler: { macro: ["kvddecl-macros"] },
});
