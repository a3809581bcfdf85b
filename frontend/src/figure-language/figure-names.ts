/**
 * The names pass of the figure parser: every name an expression needs must
 * be defined above it. Blocks see the names around them; names defined
 * inside a block are not seen after it. A component's body is checked where
 * the component is called, against the names defined there.
 */
import type { FigureProblem, Item } from "./figure-ir";
import { DATASET_MARKS } from "./mark-kinds";
import { freeNames } from "./names";
import { readExpression } from "./parser";

interface Scope {
  readonly names: Set<string>;
  readonly datasets: Set<string>;
}

/** A name that a piece of figure needs from around it. */
interface Need {
  readonly name: string;
  readonly dataset: boolean;
  readonly line: number;
  readonly message: string;
}

interface Component {
  readonly params: readonly string[];
  readonly body: readonly Item[];
  /** What the body needs from where it is called; undefined until worked out. */
  needs?: Need[];
  working?: boolean;
  called?: boolean;
}

const FACE_LOCALS = ["u", "v", "x", "y", "z"];
const isString = (arg: string) => arg.length >= 2 && arg.startsWith('"') && arg.endsWith('"');

/** The names an expression needs; one that does not parse needs nothing here (its error is already reported). */
function namesIn(expr: string, bound: Iterable<string> = []): Set<string> {
  try {
    return freeNames(readExpression(expr), bound);
  } catch {
    return new Set();
  }
}

const copy = (scope: Scope, ...more: string[]): Scope => ({
  names: new Set([...scope.names, ...more]),
  datasets: new Set(scope.datasets),
});

export function checkNames(items: readonly Item[]): FigureProblem[] {
  const errors: FigureProblem[] = [];
  const reported = new Set<string>();
  const report = (line: number, message: string) => {
    const key = `${line}\n${message}`;
    if (reported.has(key)) return;
    reported.add(key);
    errors.push({ line, message });
  };
  const components = new Map<string, Component>();

  const needsOf = (component: Component): readonly Need[] => {
    // A component that calls itself needs nothing more of the inner call.
    if (component.working) return [];
    if (!component.needs) {
      component.working = true;
      const needs: Need[] = [];
      walk(component.body, { names: new Set(component.params), datasets: new Set() }, undefined, (need) => needs.push(need));
      component.needs = needs;
      component.working = false;
    }
    return component.needs;
  };

  /**
   * `globals` are the names at the top level so far, which is all a called
   * component's body sees besides its parameters; inside a component's own
   * body there are none yet (they are those where it is called).
   */
  function walk(block: readonly Item[], scope: Scope, globals: Scope | undefined, missing: (need: Need) => void): void {
    const use = (line: number, expr: string | undefined, bound: Iterable<string> = []) => {
      if (expr === undefined) return;
      for (const name of namesIn(expr, bound)) {
        if (!scope.names.has(name)) missing({ name, dataset: false, line, message: `${name} is used before it is defined` });
      }
    };
    for (const item of block) {
      switch (item.type) {
        case "function":
          use(item.line, item.body, item.params);
          scope.names.add(item.name);
          break;
        case "slider":
          scope.names.add(item.name);
          break;
        case "data":
          scope.datasets.add(item.name);
          break;
        case "value":
          use(item.line, item.expr);
          Object.values(item.dyn).forEach((e) => use(item.line, e));
          use(item.line, item.when);
          scope.names.add(item.name);
          break;
        case "object":
          item.args.forEach((arg, i) => {
            if (isString(arg)) return;
            if (i === 0 && DATASET_MARKS.has(item.kind)) {
              if (!scope.datasets.has(arg)) {
                missing({
                  name: arg,
                  dataset: true,
                  line: item.line,
                  message: `${item.kind}(…) needs a dataset first, such as T = mergesort(…); ${arg} is not one`,
                });
              }
              return;
            }
            use(item.line, arg);
          });
          use(item.line, item.face?.where, FACE_LOCALS);
          use(item.line, item.face?.heat, FACE_LOCALS);
          Object.values(item.dyn).forEach((e) => use(item.line, e));
          use(item.line, item.when);
          if (item.name !== undefined) scope.names.add(item.name);
          break;
        case "component":
          components.set(item.name, { params: item.params, body: item.body });
          break;
        case "call": {
          item.args.forEach((arg) => use(item.line, arg));
          use(item.line, item.when);
          const component = components.get(item.name);
          if (!component) break;
          component.called = true;
          const n = component.params.length;
          if (item.args.length !== n) {
            report(
              item.line,
              `${item.name} takes ${n} argument${n === 1 ? "" : "s"} (${component.params.join(", ")}), not ${item.args.length}`,
            );
          }
          for (const need of needsOf(component)) {
            if (!globals || !(need.dataset ? globals.datasets : globals.names).has(need.name)) missing(need);
          }
          break;
        }
        case "for":
          use(item.line, item.of);
          walk(item.body, copy(scope, item.var), globals, missing);
          break;
        case "if":
          use(item.line, item.cond);
          walk(item.body, copy(scope), globals, missing);
          break;
        case "group":
          item.transforms.forEach((t) => t.args.forEach((arg) => use(item.line, arg)));
          walk(item.body, copy(scope), globals, missing);
          break;
      }
    }
  }

  const top: Scope = { names: new Set(), datasets: new Set() };
  walk(items, top, top, (need) => report(need.line, need.message));
  // A component never called is checked against every name of the figure,
  // so that its mistakes still show.
  for (const component of components.values()) {
    if (component.called) continue;
    for (const need of needsOf(component)) {
      if (!(need.dataset ? top.datasets : top.names).has(need.name)) report(need.line, need.message);
    }
  }
  return errors;
}
