/**
 * Arithmetic on numbers compiled to WebAssembly. A subtree made only of
 * numbers, names read as numbers, the operators and the functions of Math
 * below becomes one function whose parameters are the names it reads; the
 * page's policy allows WebAssembly made at run time. Math's own functions are
 * imported, and the operators WebAssembly has are exact in both, so a value
 * is the same to the last bit either way.
 */
import type { BinaryOp, Node } from "./tree";

/** Math functions imported into every module, by their index there. */
const WASM_IMPORTS = [
  "sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh", "exp", "log", "log10", "log2", "cbrt",
  "sign", "round", "pow", "atan2",
] as const;

/** The expression language's one-argument functions: an instruction of WebAssembly's, or an imported Math function. */
const WASM_UNARY: ReadonlyMap<string, readonly number[]> = new Map<string, readonly number[]>([
  ["abs", [0x99]], ["ceil", [0x9b]], ["floor", [0x9c]], ["sqrt", [0x9f]],
  ...([
    ["sin", "sin"], ["cos", "cos"], ["tan", "tan"], ["asin", "asin"], ["acos", "acos"], ["atan", "atan"],
    ["sinh", "sinh"], ["cosh", "cosh"], ["tanh", "tanh"], ["exp", "exp"], ["ln", "log"], ["log", "log10"],
    ["log2", "log2"], ["cbrt", "cbrt"], ["sign", "sign"], ["round", "round"],
  ] as const).map(([name, math]) => [name, [0x10, WASM_IMPORTS.indexOf(math)]] as [string, readonly number[]]),
]);

const WASM_BINARY: Readonly<Record<BinaryOp, readonly number[]>> = {
  "+": [0xa0], "-": [0xa1], "*": [0xa2], "/": [0xa3], "^": [0x10, WASM_IMPORTS.indexOf("pow")],
  // Comparisons give 0 or 1 as an i32, made a number again.
  "==": [0x61, 0xb8], "!=": [0x62, 0xb8], "<": [0x63, 0xb8], ">": [0x64, 0xb8], "<=": [0x65, 0xb8], ">=": [0x66, 0xb8],
  // Both sides are worked out, then each is compared with 0 (NaN counts as true, as it does on numbers).
  "&&": [], "||": [],
};

/** The most names one function takes as parameters: engines cap a function's parameters (V8 at 1,000). */
export const WASM_MAX_PARAMS = 64;

let wasmImports: WebAssembly.Imports | undefined;
/** False once the engine refused a module (no WebAssembly, or a policy against it): closures from then on. */
let wasmWorks = typeof WebAssembly === "object";

/** Whether modules may still be tried: false once the engine refused one. */
export function wasmUsable(): boolean {
  return wasmWorks;
}

/** How many arguments a function of the expression language takes when it can be compiled here; 0 when it cannot. */
export function wasmArity(name: string): number {
  return WASM_UNARY.has(name) ? 1 : name === "atan2" ? 2 : 0;
}

/** Where a name of an inlined tree is read from: an argument of the call, a parameter of the whole function, or a number. */
export type InlineRead = { readonly arg: number } | { readonly param: number } | { readonly k: number };

/** A call of a figure's function worked out in place: the tree of its body (or of its derivative) and where its names are read. */
export interface InlineCall {
  readonly tree: Node;
  readonly read: (id: Node & { t: "id" }) => InlineRead;
  /** Calls inside the tree that are worked out in place too. */
  readonly inline: (call: Node & { t: "call" }) => InlineCall | undefined;
}

/**
 * One numeric subtree as a function of `count` numbers (`paramOf` gives the
 * position of the number an id reads; `inline` the calls of the figure's
 * functions worked out in place), or undefined when the engine refuses the module.
 */
export function numericFunction(
  root: Node,
  paramOf: (id: Node & { t: "id" }) => number,
  count: number,
  inline: (call: Node & { t: "call" }) => InlineCall | undefined = () => undefined,
): ((...args: number[]) => number) | undefined {
  const emitter = new WasmEmitter(count);
  emitter.emit(root, emitter.context(root, (id) => ({ param: paramOf(id) }), [], inline));
  return wasmFunction(emitter);
}

function leb(n: number, out: number[]): void {
  do {
    let b = n & 0x7f;
    n >>>= 7;
    if (n !== 0) b |= 0x80;
    out.push(b);
  } while (n !== 0);
}

function section(id: number, body: readonly number[], out: number[]): void {
  out.push(id);
  leb(body.length, out);
  for (const b of body) out.push(b);
}

function wasmName(s: string, out: number[]): void {
  leb(s.length, out);
  for (let i = 0; i < s.length; i++) out.push(s.charCodeAt(i));
}

const F64 = 0x7c;
const doubleBytes = new Uint8Array(8);
const doubleView = new DataView(doubleBytes.buffer);

/** How one tree is emitted: its names, its calls worked out in place, and its nodes reached twice. */
interface Context {
  readonly read: (id: Node & { t: "id" }) => InlineRead;
  /** The locals holding the arguments of the call this tree is the body of. */
  readonly args: readonly number[];
  readonly inline: (call: Node & { t: "call" }) => InlineCall | undefined;
  readonly uses: Map<Node, number>;
  readonly locals: Map<Node, number>;
  /** Each node's first node written the same way in the tree. */
  readonly same: Map<Node, Node>;
}

/** Emits one numeric subtree as the body of a function of the names it reads. */
class WasmEmitter {
  readonly code: number[] = [];
  private extra = 0;

  constructor(readonly paramCount: number) {}

  get localCount(): number {
    return this.extra;
  }

  context(
    tree: Node, read: Context["read"], args: readonly number[], inline: Context["inline"],
  ): Context {
    const same = sameNodes(tree);
    return { read, args, inline, uses: countUses(tree, same), locals: new Map(), same };
  }

  private local(): number {
    return this.paramCount + this.extra++;
  }

  emit(node: Node, cx: Context): void {
    const n = cx.same.get(node) ?? node;
    const local = cx.locals.get(n);
    if (local !== undefined) {
      this.code.push(0x20);
      leb(local, this.code);
      return;
    }
    this.emitNode(n, cx);
    // A node reached twice (a derivative graph shares them) is worked out once, into a local.
    if ((cx.uses.get(n) ?? 0) > 1 && n.t !== "num" && n.t !== "id") {
      const index = this.local();
      cx.locals.set(n, index);
      this.code.push(0x22);
      leb(index, this.code);
    }
  }

  private emitNode(n: Node, cx: Context): void {
    const code = this.code;
    switch (n.t) {
      case "num":
        doubleView.setFloat64(0, n.v, true);
        code.push(0x44, ...doubleBytes);
        return;
      case "id": {
        const r = cx.read(n);
        if ("k" in r) {
          doubleView.setFloat64(0, r.k, true);
          code.push(0x44, ...doubleBytes);
          return;
        }
        code.push(0x20);
        leb("arg" in r ? cx.args[r.arg] : r.param, code);
        return;
      }
      case "neg":
        this.emit(n.e, cx);
        code.push(0x9a);
        return;
      case "bin":
        if (n.op === "&&" || n.op === "||") {
          for (const side of [n.a, n.b]) {
            this.emit(side, cx);
            code.push(0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0x62);
          }
          code.push(n.op === "&&" ? 0x71 : 0x72, 0xb8);
          return;
        }
        if (n.op === "^" && n.b.t === "num" && n.b.v === 2) {
          // Squares are products: exactly what pow gives for 2, without a call out of WebAssembly.
          this.emit(n.a, cx);
          const scratch = this.local();
          code.push(0x22);
          leb(scratch, code);
          code.push(0x20);
          leb(scratch, code);
          code.push(0xa2);
          return;
        }
        this.emit(n.a, cx);
        this.emit(n.b, cx);
        code.push(...WASM_BINARY[n.op]);
        return;
      case "call": {
        for (const a of n.args) this.emit(a, cx);
        const inlined = cx.inline(n);
        if (inlined !== undefined) {
          // The arguments into locals of their own, then the body reading them.
          const args = n.args.map(() => this.local());
          for (let i = args.length - 1; i >= 0; i--) {
            code.push(0x21);
            leb(args[i], code);
          }
          this.emit(inlined.tree, this.context(inlined.tree, inlined.read, args, inlined.inline));
          return;
        }
        code.push(...(n.name === "atan2" ? [0x10, WASM_IMPORTS.indexOf("atan2")] : (WASM_UNARY.get(n.name) as readonly number[])));
        return;
      }
      default:
        throw new Error("not a numeric subtree");
    }
  }
}

function countUses(root: Node, same: ReadonlyMap<Node, Node>): Map<Node, number> {
  const uses = new Map<Node, number>();
  const stack: Node[] = [same.get(root) ?? root];
  while (stack.length > 0) {
    const n = stack.pop() as Node;
    const k = (uses.get(n) ?? 0) + 1;
    uses.set(n, k);
    if (k > 1) continue;
    const push = (m: Node) => stack.push(same.get(m) ?? m);
    if (n.t === "neg") push(n.e);
    else if (n.t === "bin") {
      push(n.a);
      push(n.b);
    } else if (n.t === "call") for (const a of n.args) push(a);
  }
  return uses;
}

/**
 * Each node of a numeric tree mapped to the first node written the same way
 * (the same operator or function on the same operands, the same number, the
 * same name): an exact derivative repeats subtrees such as exp(-x^2 / 4) as
 * nodes of their own, and arithmetic gives the same number for the same
 * operands, so each is worked out once.
 */
function sameNodes(root: Node): Map<Node, Node> {
  const same = new Map<Node, Node>();
  const keyOf = new Map<Node, number>();
  const byKey = new Map<string, Node>();
  const stack: { n: Node; open: boolean }[] = [{ n: root, open: true }];
  while (stack.length > 0) {
    const top = stack.pop() as { n: Node; open: boolean };
    const n = top.n;
    if (keyOf.has(n)) continue;
    const kids = n.t === "neg" ? [n.e] : n.t === "bin" ? [n.a, n.b] : n.t === "call" ? n.args : [];
    if (top.open) {
      stack.push({ n, open: false });
      for (const k of kids) if (!keyOf.has(k)) stack.push({ n: k, open: true });
      continue;
    }
    const ks = kids.map((k) => keyOf.get(k) as number).join(",");
    let key: string;
    switch (n.t) {
      case "num": key = `n${Object.is(n.v, -0) ? "-0" : n.v}`; break;
      case "id": key = `i${n.name}`; break;
      case "neg": key = `-${ks}`; break;
      case "bin": key = `b${n.op} ${ks}`; break;
      case "call": key = `c${n.name}'${n.primes} ${ks}`; break;
      default: key = `?${keyOf.size}`;
    }
    const first = byKey.get(key);
    if (first === undefined) byKey.set(key, n);
    else same.set(n, first);
    keyOf.set(n, first === undefined ? keyOf.size : (keyOf.get(first) as number));
  }
  return same;
}

/**
 * A module's type entries (the maths imports' two types, then the function's
 * own, `params` → f64) and its imports of the maths functions.
 */
function typesAndImports(params: readonly number[]): { types: number[]; imports: number[] } {
  const types: number[] = [3, 0x60, 1, F64, 1, F64, 0x60, 2, F64, F64, 1, F64, 0x60];
  leb(params.length, types);
  types.push(...params, 1, F64);
  const imports: number[] = [];
  leb(WASM_IMPORTS.length, imports);
  for (const name of WASM_IMPORTS) {
    wasmName("m", imports);
    wasmName(name, imports);
    imports.push(0x00, name === "pow" || name === "atan2" ? 1 : 0);
  }
  return { types, imports };
}

/** A module of one function (f64 × params) → f64, or undefined when the engine refuses it. */
function wasmFunction(emitter: WasmEmitter): ((...args: number[]) => number) | undefined {
  const { types, imports } = typesAndImports(Array<number>(emitter.paramCount).fill(F64));
  const body: number[] = [];
  if (emitter.localCount > 0) {
    body.push(1);
    leb(emitter.localCount, body);
    body.push(F64);
  } else body.push(0);
  for (const b of emitter.code) body.push(b);
  body.push(0x0b);
  const code: number[] = [1];
  leb(body.length, code);
  for (const b of body) code.push(b);
  const exports: number[] = [1];
  wasmName("f", exports);
  exports.push(0x00);
  leb(WASM_IMPORTS.length, exports);
  const bytes: number[] = [0, 0x61, 0x73, 0x6d, 1, 0, 0, 0];
  section(1, types, bytes);
  section(2, imports, bytes);
  section(3, [1, 2], bytes);
  section(7, exports, bytes);
  section(10, code, bytes);
  try {
    wasmImports ??= { m: Object.fromEntries(WASM_IMPORTS.map((name) => [name, Math[name]])) };
    const instance = new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array(bytes)), wasmImports);
    return instance.exports.f as (...args: number[]) => number;
  } catch {
    wasmWorks = false;
    return undefined;
  }
}

/**
 * Functions made here called together from one call with no arguments and
 * no result: each reads its numbers from `numbers` and leaves its result
 * there. A call from JavaScript passes each number as an object and makes
 * one of the result; a call from one module to another passes them as they
 * are, so a vector field's coordinates, called thousands of times a frame,
 * make no garbage.
 */
export interface WasmCalls {
  readonly call: () => void;
  /** The functions' numbers in a row, the first's from 0, then one result per function. */
  readonly numbers: Float64Array;
  /** Where each function's numbers start in `numbers`. */
  readonly offsets: readonly number[];
  /** Where the first function's result is in `numbers`. */
  readonly results: number;
}

/** The doubles a module of calls may hold: one page of memory. */
const CALLS_NUMBERS = 8192;

/**
 * `fns` (WebAssembly functions made here, each taking as many numbers as
 * its length) as one function of calls, or undefined when the engine
 * refuses the module.
 */
export function callsFunction(fns: readonly ((...args: number[]) => number)[]): WasmCalls | undefined {
  const offsets: number[] = [];
  let size = 0;
  for (const fn of fns) {
    offsets.push(size);
    size += fn.length;
  }
  if (fns.length === 0 || size + fns.length > CALLS_NUMBERS) return undefined;
  const n = fns.length;
  // Types: one per function, (f64 × its length) → f64, then the caller's, () → ().
  const types: number[] = [];
  leb(n + 1, types);
  for (const fn of fns) {
    types.push(0x60);
    leb(fn.length, types);
    for (let k = 0; k < fn.length; k++) types.push(F64);
    types.push(1, F64);
  }
  types.push(0x60, 0, 0);
  const imports: number[] = [];
  leb(n, imports);
  fns.forEach((_, i) => {
    wasmName("c", imports);
    wasmName(String(i), imports);
    imports.push(0x00);
    leb(i, imports);
  });
  // Each function: the address 0 (offsets do the rest), its numbers loaded, the call, its result stored.
  const body: number[] = [0];
  fns.forEach((fn, i) => {
    body.push(0x41, 0);
    for (let k = 0; k < fn.length; k++) {
      body.push(0x41, 0, 0x2b, 3);
      leb(8 * (offsets[i] + k), body);
    }
    body.push(0x10);
    leb(i, body);
    body.push(0x39, 3);
    leb(8 * (size + i), body);
  });
  body.push(0x0b);
  const code: number[] = [1];
  leb(body.length, code);
  for (const b of body) code.push(b);
  const funcs: number[] = [1];
  leb(n, funcs);
  const exports: number[] = [2];
  wasmName("f", exports);
  exports.push(0x00);
  leb(n, exports);
  wasmName("m", exports);
  exports.push(0x02, 0);
  const bytes: number[] = [0, 0x61, 0x73, 0x6d, 1, 0, 0, 0];
  section(1, types, bytes);
  section(2, imports, bytes);
  section(3, funcs, bytes);
  section(5, [1, 0, 1], bytes);
  section(7, exports, bytes);
  section(10, code, bytes);
  try {
    const instance = new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array(bytes)), {
      c: Object.fromEntries(fns.map((fn, i) => [String(i), fn])),
    });
    const memory = instance.exports.m as WebAssembly.Memory;
    return { call: instance.exports.f as () => void, numbers: new Float64Array(memory.buffer, 0, size + n), offsets, results: size };
  } catch {
    return undefined;
  }
}

/** A sum, or the least or largest, of a body over a range, worked out in one call (see reductionFunction). */
export interface WasmReduction {
  /**
   * From `acc` on, over j = first + i·step for i from 0 below count, while
   * j is within 1e-9 of a whole index below every list's length: the
   * scalars, then first, step and count, then each list's offset in bytes
   * and length, then acc.
   */
  readonly fn: (...args: number[]) => number;
  /** How many elements the last call worked out. */
  readonly done: () => number;
  readonly memory: WebAssembly.Memory;
}

/**
 * A reduction over a range as one function, its loop in WebAssembly: `body`
 * reads the scalars as parameters (`paramOf`) and the lists' elements at j
 * through `elementOf`, which gives the list's number for an id of the body
 * (undefined for a scalar). The lists are read from the module's memory as
 * doubles. Undefined when the engine refuses the module.
 */
export function reductionFunction(
  body: Node,
  paramOf: (id: Node & { t: "id" }) => number,
  elementOf: (id: Node & { t: "id" }) => number | undefined,
  scalars: number,
  lists: number,
  loop: (id: Node & { t: "id" }) => boolean,
  op: "sum" | "min" | "max",
): WasmReduction | undefined {
  // Parameters: scalars (f64), first, step (f64), count (i32), per list offset and length (i32), acc (f64).
  const first = scalars;
  const step = scalars + 1;
  const count = scalars + 2;
  const list = (k: number) => scalars + 3 + 2 * k;
  const accAt = scalars + 3 + 2 * lists;
  const P = accAt + 1;
  // Locals: i, ri (i32); j, r, then one per list's element (f64); then the body's own.
  const [i, ri, j, r] = [P, P + 1, P + 2, P + 3];
  const element = (k: number) => P + 4 + k;
  const emitter = new WasmEmitter(P + 4 + lists);
  const read = (id: Node & { t: "id" }): InlineRead => {
    if (loop(id)) return { param: j };
    const k = elementOf(id);
    return { param: k === undefined ? paramOf(id) : element(k) };
  };
  const code: number[] = [];
  const get = (n: number) => {
    code.push(0x20);
    leb(n, code);
  };
  const set = (n: number) => {
    code.push(0x21);
    leb(n, code);
  };
  const f64 = (v: number) => {
    doubleView.setFloat64(0, v, true);
    code.push(0x44, ...doubleBytes);
  };
  code.push(0x02, 0x40, 0x03, 0x40); // block, loop
  get(i);
  get(count);
  code.push(0x4e, 0x0d, 1); // i32.ge_s, br_if to the block's end
  get(first);
  get(i);
  code.push(0xb7); // f64.convert_i32_s
  get(step);
  code.push(0xa2, 0xa0); // mul, add
  code.push(0x22);
  leb(j, code); // local.tee j
  code.push(0x9e); // f64.nearest: any rounding finds the one whole number within 1e-9
  code.push(0x22);
  leb(r, code);
  get(j);
  code.push(0xa1, 0x99); // j - r would be r - j: the same magnitude
  f64(1e-9);
  code.push(0x65, 0x45, 0x0d, 1); // f64.le, i32.eqz, br_if
  get(r);
  f64(0);
  code.push(0x63, 0x0d, 1); // f64.lt, br_if
  for (let k = 0; k < lists; k++) {
    get(r);
    get(list(k) + 1);
    code.push(0xb7, 0x66, 0x0d, 1); // f64.convert_i32_s, f64.ge, br_if
  }
  get(r);
  code.push(0xaa); // i32.trunc_f64_s: below a length, so it fits
  set(ri);
  for (let k = 0; k < lists; k++) {
    get(list(k));
    get(ri);
    code.push(0x41, 3, 0x74, 0x6a); // i32.const 3, shl, add
    code.push(0x2b, 3, 0); // f64.load align=8 offset=0
    set(element(k));
  }
  get(accAt);
  emitter.emit(body, emitter.context(body, read, [], () => undefined));
  code.push(...emitter.code);
  code.push(op === "sum" ? 0xa0 : op === "min" ? 0xa4 : 0xa5);
  set(accAt);
  get(i);
  code.push(0x41, 1, 0x6a); // i32.const 1, add
  set(i);
  code.push(0x0c, 0, 0x0b, 0x0b); // br to the loop, end loop, end block
  get(i);
  code.push(0x24, 0); // global.set done
  get(accAt);
  code.push(0x0b);

  const I32 = 0x7f;
  const params: number[] = [
    ...Array<number>(scalars).fill(F64), F64, F64, I32, ...Array<number>(2 * lists).fill(I32), F64,
  ];
  const { types, imports } = typesAndImports(params);
  const fnBody: number[] = [2, 2, I32];
  leb(2 + lists + emitter.localCount, fnBody);
  fnBody.push(F64, ...code);
  const codeSection: number[] = [1];
  leb(fnBody.length, codeSection);
  codeSection.push(...fnBody);
  const exports: number[] = [3];
  wasmName("f", exports);
  exports.push(0x00);
  leb(WASM_IMPORTS.length, exports);
  wasmName("done", exports);
  exports.push(0x03, 0);
  wasmName("memory", exports);
  exports.push(0x02, 0);
  const bytes: number[] = [0, 0x61, 0x73, 0x6d, 1, 0, 0, 0];
  section(1, types, bytes);
  section(2, imports, bytes);
  section(3, [1, 2], bytes);
  section(5, [1, 0x00, 1], bytes); // one memory of at least a page
  section(6, [1, I32, 1, 0x41, 0, 0x0b], bytes); // the mutable global done = 0
  section(7, exports, bytes);
  section(10, codeSection, bytes);
  try {
    wasmImports ??= { m: Object.fromEntries(WASM_IMPORTS.map((name) => [name, Math[name]])) };
    const instance = new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array(bytes)), wasmImports);
    const done = instance.exports.done as WebAssembly.Global;
    return {
      fn: instance.exports.f as (...args: number[]) => number,
      done: () => done.value as number,
      memory: instance.exports.memory as WebAssembly.Memory,
    };
  } catch {
    wasmWorks = false;
    return undefined;
  }
}
