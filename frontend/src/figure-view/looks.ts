// Style rules for the elements of a picture's runs (the faces of surfaces in
// space): a style that keeps coming back is given a class of its own in a
// style sheet of the page, so that an element drawing it is given one class
// name instead of style properties of its own.
//
// A turning surface gives most of its faces another colour on every frame,
// out of a few dozen. Set on the element, a colour is read anew each time and
// the element's style worked out from nothing; named by a class, the browser
// reads it once and works out the styles of elements with the same rules
// once. Adding rules has the page's rules gathered again, which costs more
// than a frame's colours once the sheet is long: rules are added in batches,
// the farther apart the more rules there are, and only for styles seen in
// more than one drawing; until then, and past LIMIT rules (a style that
// changes on every frame, such as an opacity that moves with a slider, never
// comes back), elements carry their style themselves.

/** The style properties of a run's elements, by their CSS names. */
export const RUN_PROPERTIES: readonly string[] = [
  "color", "stroke", "stroke-width", "stroke-dasharray", "stroke-linecap", "stroke-linejoin", "fill", "fill-opacity",
  "stroke-opacity",
];

/** One style of run elements: the texts of RUN_PROPERTIES ("" for none), and its class once it has one. */
export interface Look {
  readonly values: readonly string[];
  /** The class whose rule sets these values; undefined until it is added. */
  name: string | undefined;
  /** In how many drawings the look was used, counted until it is waiting for its class (then -1, as for a look never to get one). */
  uses: number;
  lastDrawing: number;
}

/** At most this many rules; later styles are carried by the elements. */
const LIMIT = 4000;
/** At most this many looks are kept, waiting to be seen again. */
const KEPT = 4 * LIMIT;
/**
 * Drawings between two batches of rules: one for every RULES_A_DRAWING
 * rules the sheet has, from FIRST_BATCHES_EVERY to BATCH_EVERY. A figure's
 * few dozen looks (a surface's shades) are seen in its first drawings, and an
 * element carrying its own style costs more on every frame than a short
 * sheet's rules cost to gather; a long sheet is gathered seldom.
 */
const FIRST_BATCHES_EVERY = 2;
const BATCH_EVERY = 16;
const RULES_A_DRAWING = 16;

/** Drawings after a batch before the next, for a sheet of `rules` rules. */
const batchSpacing = (rules: number) => Math.min(BATCH_EVERY, Math.max(FIRST_BATCHES_EVERY, Math.ceil(rules / RULES_A_DRAWING)));

interface Book {
  readonly looks: Map<string, Look>;
  /** The looks by their colour (or stroke, or fill when the stroke is none): most looks are told apart by it without writing their key. */
  readonly byColour: Map<string, Look[]>;
  readonly waiting: Look[];
  sheet: CSSStyleSheet | undefined;
  rules: number;
  drawing: number;
  lastBatch: number;
}

const books = new WeakMap<Document, Book>();

function bookOf(document: Document): Book {
  let book = books.get(document);
  if (book === undefined) {
    book = { looks: new Map(), byColour: new Map(), waiting: [], sheet: undefined, rules: 0, drawing: 0, lastBatch: -BATCH_EVERY };
    books.set(document, book);
  }
  return book;
}

const sameValues = (a: readonly string[], b: readonly string[]) => {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return a.length === b.length;
};

/**
 * The look with these values in `document`, the same object each time.
 * Asked of every face of a turning surface on every frame: found first
 * among the looks of the same colour, whose texts are the colour readings
 * kept in colours.ts, before the key of all the values is written. A new
 * look keeps a copy of `values`, so the caller may write the next face's
 * texts into the same list.
 */
export function lookOf(document: Document, values: readonly string[]): Look {
  const { looks, byColour } = bookOf(document);
  // A face without a stroke (stroke "none") is told apart by its fill.
  const colour = values[0] || (values[1] === "none" ? values[6] : values[1]) || "";
  let same = byColour.get(colour);
  if (same !== undefined) for (const look of same) if (sameValues(look.values, values)) return look;
  const key = values.join("\n");
  let look = looks.get(key);
  if (look === undefined) {
    // Past KEPT looks, a new one is not kept: it never gets a class, and memory stays bounded when
    // a style changes on every frame.
    if (looks.size >= KEPT) return { values: values.slice(), name: undefined, uses: -1, lastDrawing: -1 };
    look = { values: values.slice(), name: undefined, uses: 0, lastDrawing: -1 };
    looks.set(key, look);
  }
  // A few looks a colour at most are kept here (faces of one colour differ in little else).
  if (same === undefined) byColour.set(colour, (same = []));
  if (same.length < 8) same.push(look);
  return look;
}

/** Notes that an element of this drawing draws `look`. */
export function used(document: Document, look: Look): void {
  if (look.name !== undefined || look.uses < 0) return;
  const book = bookOf(document);
  if (look.lastDrawing === book.drawing) return;
  look.lastDrawing = book.drawing;
  if (++look.uses < 2) return;
  look.uses = -1;
  book.waiting.push(look);
}

/**
 * The sheet the rules go to: one made by script and adopted by the document
 * where the browser has those (no style element, so nothing a page's content
 * policy weighs), else a style element of the head.
 */
function sheetOf(document: Document): CSSStyleSheet | undefined {
  const view = document.defaultView;
  if (view && "adoptedStyleSheets" in document && typeof view.CSSStyleSheet?.prototype.replaceSync === "function") {
    const sheet = new view.CSSStyleSheet();
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    return sheet;
  }
  const element = document.createElement("style");
  document.head.append(element);
  return element.sheet ?? undefined;
}

/**
 * Ends a drawing: when the last batch is far enough behind, the looks
 * waiting for a class get one. Elements take their class when next drawn.
 */
export function drawingDone(document: Document): void {
  const book = bookOf(document);
  book.drawing++;
  if (book.waiting.length === 0 || book.drawing - book.lastBatch < batchSpacing(book.rules) || book.rules >= LIMIT) return;
  book.lastBatch = book.drawing;
  book.sheet ??= sheetOf(document);
  const sheet = book.sheet;
  if (sheet === undefined) return;
  for (const look of book.waiting.splice(0, LIMIT - book.rules)) {
    const name = `kvd-look-${book.rules++}`;
    // Each value is set as a property of the rule, read as the element's own would be.
    const rule = sheet.cssRules[sheet.insertRule(`.${name} {}`, sheet.cssRules.length)] as CSSStyleRule;
    look.values.forEach((value, i) => {
      if (value !== "") rule.style.setProperty(RUN_PROPERTIES[i]!, value);
    });
    look.name = name;
  }
  book.waiting.length = 0;
}
