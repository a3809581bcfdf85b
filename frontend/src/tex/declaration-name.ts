/** What \decl accepts as its target: "Module/name". */

// Neither part may hold white space, "/", braces, "\", "%", "$", "&", "#",
// "^", "~", double quotes, "<", ">" or "?"; the module part no single quote
// either (Lean names such as `f'` may end in one, module paths never do).
const MODULE = /^[^\s/{}\\%$&#^~"<>?']+$/u;
const NAME = /^[^\s/{}\\%$&#^~"<>?]+$/u;

export function isDeclarationName(text: string): boolean {
  const parts = text.split("/");
  return parts.length === 2 && MODULE.test(parts[0]) && NAME.test(parts[1]);
}
