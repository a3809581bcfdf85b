// The Markdown reader decodes named character references (&alpha;) through
// a page element where it finds a document, and a worker has none. This
// gives it the one element it asks for, decoding from the same table of
// named references the reader uses where there is no page. Imported before
// the reader, so it is in place when the reader's modules first run.

import { characterEntities } from "character-entities";

const element = {
  textContent: "",
  set innerHTML(reference: string) {
    const name = reference.slice(1, -1);
    this.textContent = Object.hasOwn(characterEntities, name) ? characterEntities[name]! : reference;
  },
};

const scope = globalThis as { document?: unknown };
scope.document ??= { createElement: () => element };
