// Which elements of a region may leave text undrawn.
//
// Asking the browser whether each text's parent is drawn costs one call per
// parent, most of an opening's time on a long page. But under a drawn
// element every descendant is drawn unless one on the way down stops it, and
// only a few elements can: those a style rule or their style attribute may
// give `display: none` or `contents` or `content-visibility: hidden`, those
// the browser hides or draws in its own way (dialogs, popovers, fallback
// content of replaced elements), and shadow hosts, which draw only what they
// slot. One selector query finds those the rules may hide, the others are
// told by their tag and attributes, and the index asks the browser only
// about text under them.

/** Elements the browser itself may leave undrawn, or whose children it may (MathML's in lower case). */
const HIDING_TAGS = new Set(
  "AUDIO CANVAS DATALIST DIALOG EMBED IFRAME METER NOEMBED NOFRAMES OBJECT PROGRESS RP SLOT VIDEO semantics".split(" "),
);

/**
 * Whether the browser, the element's attributes, or its being a shadow host
 * may leave it or its children undrawn; `attributes` tells whether it has
 * any, which the caller has asked already.
 */
export function mayHideItself(element: Element, tag: string, attributes: boolean): boolean {
  if (HIDING_TAGS.has(tag) || tag.includes("-") || element.shadowRoot !== null) return true;
  if (!attributes) return false;
  if (element.hasAttribute("popover")) return true;
  const style = element.getAttribute("style");
  return style !== null && STYLE_HIDES.test(style);
}

/** A style attribute that may say display: none or contents, or content-visibility: hidden. */
const STYLE_HIDES = /display|content-visibility|all/i;

/** Display values that may leave an element without a box: none, contents, and whatever only the cascade settles. */
const BOXLESS = /none|contents|inherit|unset|revert|\(/;

function mayHide(style: CSSStyleDeclaration): boolean {
  const display = style.getPropertyValue("display");
  if (display !== "" && BOXLESS.test(display)) return true;
  const content = style.getPropertyValue("content-visibility");
  return content !== "" && content !== "visible" && content !== "auto";
}

/**
 * The selectors of a selector list, split at its top-level commas (not
 * those inside parentheses, brackets or quoted strings, nor escaped ones).
 */
export function splitSelectors(list: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quote = "";
  let from = 0;
  for (let i = 0; i < list.length; i++) {
    const c = list[i];
    if (c === "\\") i++;
    else if (quote) {
      if (c === quote) quote = "";
    } else if (c === '"' || c === "'") quote = c;
    else if (c === "(" || c === "[") depth++;
    else if (c === ")" || c === "]") depth--;
    else if (c === "," && depth === 0) {
      parts.push(list.slice(from, i).trim());
      from = i + 1;
    }
  }
  parts.push(list.slice(from).trim());
  return parts.filter((part) => part !== "");
}

/**
 * Adds the selectors of the rules that may hide; false when some rule's
 * reach cannot be told by a selector query: nested or scoped rules, whose
 * selectors are relative, and animations of display.
 */
function collect(rules: CSSRuleList, into: string[]): boolean {
  for (let i = 0; i < rules.length; i++) {
    const rule = rules[i]!;
    if (rule instanceof CSSStyleRule) {
      if (rule.cssRules !== undefined && rule.cssRules.length > 0) return false;
      if (mayHide(rule.style)) into.push(...splitSelectors(rule.selectorText));
    } else if (rule instanceof CSSImportRule) {
      if (!rule.styleSheet || !collectSheet(rule.styleSheet, into)) return false;
    } else if (rule instanceof CSSKeyframesRule) {
      for (let k = 0; k < rule.cssRules.length; k++) if (mayHide((rule.cssRules[k] as CSSKeyframeRule).style)) return false;
    } else if ("cssRules" in rule) {
      // Media, supports, layer and container blocks hold rules whose
      // selectors stand alone; any other block may scope them.
      const name = rule.constructor.name;
      if (name !== "CSSMediaRule" && name !== "CSSSupportsRule" && name !== "CSSLayerBlockRule" && name !== "CSSContainerRule") return false;
      if (!collect((rule as CSSGroupingRule).cssRules, into)) return false;
    }
  }
  return true;
}

/**
 * What each sheet's rules add, kept while the sheet's count of rules stands:
 * reading every rule again costs more than the rest of an opening. A
 * declaration changed in place through the object model is seen once the
 * sheet gains or loses a rule.
 */
const scanned = new WeakMap<CSSStyleSheet, { count: number; selectors: string[] | null }>();

function collectSheet(sheet: CSSStyleSheet, into: string[]): boolean {
  if (sheet.disabled) return true;
  let rules: CSSRuleList;
  try {
    rules = sheet.cssRules;
  } catch {
    // Another origin's sheet cannot be read.
    return false;
  }
  let known = scanned.get(sheet);
  if (known === undefined || known.count !== rules.length) {
    const selectors: string[] = [];
    known = { count: rules.length, selectors: collect(rules, selectors) ? selectors : null };
    scanned.set(sheet, known);
  }
  if (known.selectors === null) return false;
  into.push(...known.selectors);
  return true;
}

/**
 * The elements under `scope` that a style rule may leave undrawn while their
 * parent is drawn, or whose children it may; null when the page's rules
 * cannot all be read, and each text's parent must be asked.
 */
export function hiddenByRules(scope: Element): Set<Element> | null {
  const document = scope.ownerDocument;
  const selectors: string[] = [];
  for (const sheet of [...document.styleSheets, ...(document.adoptedStyleSheets ?? [])]) {
    if (!collectSheet(sheet, selectors)) return null;
  }
  // One query per selector: the browser finds the elements a lone selector
  // may match by its last class, id or tag, but tries each selector of a
  // list on every element of the region (1.3 against 0.1 ms for four rules
  // on a long lesson).
  const found = new Set<Element>();
  try {
    for (const selector of selectors) for (const element of scope.querySelectorAll(selector)) found.add(element);
  } catch {
    return null;
  }
  return found;
}
