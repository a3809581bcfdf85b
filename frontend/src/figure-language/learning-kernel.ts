/**
 * The one sum a network's training spends its time in,
 * out[s][k] = b[k] + Σ_j w[k][j]·a[s][j], as a small WebAssembly function
 * working two products at a time (f64x2), over four rows and two units per
 * pass. Its arrays live in the function's memory; a page whose engine
 * refuses WebAssembly keeps the plain JavaScript loops.
 */

/** A function over byte offsets into `memory`: w (nk × nj), b (nk), a (n × nj), out (n × nk). */
export interface AffineKernel {
  readonly memory: WebAssembly.Memory;
  /** Whether the kernel takes these sizes: n a multiple of 4, nj and nk even. */
  fits(n: number, nj: number, nk: number): boolean;
  run(w: number, b: number, a: number, out: number, n: number, nj: number, nk: number): void;
}

// Instruction bytes.
const I32 = 0x7f;
const V128 = 0x7b;
const op = {
  block: [0x02, 0x40],
  loop: [0x03, 0x40],
  end: [0x0b],
  br: (d: number) => [0x0c, d],
  brIf: (d: number) => [0x0d, d],
  get: (i: number) => [0x20, i],
  set: (i: number) => [0x21, i],
  i32: (v: number) => [0x41, ...signed(v)],
  add: [0x6a],
  mul: [0x6c],
  shl: [0x74],
  geS: [0x4e],
  f64load: (offset: number) => [0x2b, 3, offset],
  f64store: (offset: number) => [0x39, 3, offset],
  f64add: [0xa0],
  f64zero: [0x44, 0, 0, 0, 0, 0, 0, 0, 0],
  v128load: [0xfd, 0x00, 3, 0],
  splat: [0xfd, 0x14],
  lane: (k: number) => [0xfd, 0x21, k],
  vadd: [0xfd, 0xf0, 0x01],
  vmul: [0xfd, 0xf2, 0x01],
};

function signed(v: number): number[] {
  const out: number[] = [];
  for (;;) {
    const byte = v & 0x7f;
    v >>= 7;
    if ((v === 0 && (byte & 0x40) === 0) || (v === -1 && (byte & 0x40) !== 0)) return [...out, byte];
    out.push(byte | 0x80);
  }
}
function unsigned(v: number): number[] {
  const out: number[] = [];
  do {
    let byte = v & 0x7f;
    v >>>= 7;
    if (v !== 0) byte |= 0x80;
    out.push(byte);
  } while (v !== 0);
  return out;
}
const vec = (items: number[][]) => [...unsigned(items.length), ...items.flat()];
const section = (id: number, body: number[]) => [id, ...unsigned(body.length), ...body];
const name = (text: string) => [...unsigned(text.length), ...Array.from(text, (c) => c.charCodeAt(0))];

// Parameters 0-6: w, b, a, out, n, nj, nk (byte offsets and sizes).
const [W, B, A, OUT, N, NJ, NK] = [0, 1, 2, 3, 4, 5, 6];
// i32 locals, then v128 locals.
const [S, K, JB, ROWB, PW0, PW1, PA0, PA1, PA2, PA3, PO, NKB] = [7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18];
const ACC = [19, 20, 21, 22, 23, 24, 25, 26]; // acc[2r + c]: row r of four, unit c of two
const [WV0, WV1, T] = [27, 28, 29];

function body(): number[] {
  const code: number[] = [];
  const emit = (...parts: number[][]) => parts.forEach((p) => code.push(...p));
  emit(op.get(NJ), op.i32(3), op.shl, op.set(ROWB));
  emit(op.get(NK), op.i32(3), op.shl, op.set(NKB));
  emit(op.i32(0), op.set(S));
  emit(op.block, op.loop); // rows, four at a time
  emit(op.get(S), op.get(N), op.geS, op.brIf(1));
  emit(op.get(A), op.get(S), op.get(ROWB), op.mul, op.add, op.set(PA0));
  emit(op.get(PA0), op.get(ROWB), op.add, op.set(PA1));
  emit(op.get(PA1), op.get(ROWB), op.add, op.set(PA2));
  emit(op.get(PA2), op.get(ROWB), op.add, op.set(PA3));
  emit(op.get(OUT), op.get(S), op.get(NKB), op.mul, op.add, op.set(PO));
  emit(op.i32(0), op.set(K));
  emit(op.block, op.loop); // units, two at a time
  emit(op.get(K), op.get(NK), op.geS, op.brIf(1));
  emit(op.get(W), op.get(K), op.get(ROWB), op.mul, op.add, op.set(PW0));
  emit(op.get(PW0), op.get(ROWB), op.add, op.set(PW1));
  for (const acc of ACC) emit(op.f64zero, op.splat, op.set(acc));
  emit(op.i32(0), op.set(JB));
  emit(op.block, op.loop); // the sum, two products at a time
  emit(op.get(JB), op.get(ROWB), op.geS, op.brIf(1));
  emit(op.get(PW0), op.get(JB), op.add, op.v128load, op.set(WV0));
  emit(op.get(PW1), op.get(JB), op.add, op.v128load, op.set(WV1));
  [PA0, PA1, PA2, PA3].forEach((pa, r) => {
    emit(op.get(pa), op.get(JB), op.add, op.v128load, op.set(T));
    emit(op.get(ACC[2 * r]), op.get(WV0), op.get(T), op.vmul, op.vadd, op.set(ACC[2 * r]));
    emit(op.get(ACC[2 * r + 1]), op.get(WV1), op.get(T), op.vmul, op.vadd, op.set(ACC[2 * r + 1]));
  });
  emit(op.get(JB), op.i32(16), op.add, op.set(JB));
  emit(op.br(0), op.end, op.end);
  for (let r = 0; r < 4; r++) {
    for (let c = 0; c < 2; c++) {
      // out[s + r][k + c] = b[k + c] + lane 0 + lane 1
      emit(op.get(PO), op.get(NKB), op.i32(r), op.mul, op.add, op.get(K), op.i32(3), op.shl, op.add);
      emit(op.get(B), op.get(K), op.i32(3), op.shl, op.add, op.f64load(8 * c));
      emit(op.get(ACC[2 * r + c]), op.lane(0), op.f64add, op.get(ACC[2 * r + c]), op.lane(1), op.f64add);
      emit(op.f64store(8 * c));
    }
  }
  emit(op.get(K), op.i32(2), op.add, op.set(K));
  emit(op.br(0), op.end, op.end);
  emit(op.get(S), op.i32(4), op.add, op.set(S));
  emit(op.br(0), op.end, op.end);
  emit(op.end);
  const locals = [[...unsigned(12), I32], [...unsigned(11), V128]];
  const whole = [...vec(locals), ...code];
  return [...unsigned(whole.length), ...whole];
}

function moduleBytes(): Uint8Array {
  const type = [0x60, ...vec(Array(7).fill([I32])), ...vec([])];
  const bytes = [
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
    ...section(1, vec([type])),
    ...section(2, vec([[...name("env"), ...name("memory"), 0x02, 0x00, 0x00]])),
    ...section(3, vec([[0]])),
    ...section(7, vec([[...name("affine"), 0x00, 0x00]])),
    ...section(10, vec([body()])),
  ];
  return Uint8Array.from(bytes);
}

let compiled: WebAssembly.Module | null | undefined;

/** A kernel with its own memory of `bytes` bytes, or undefined where WebAssembly or its SIMD is not there. */
export function affineKernel(bytes: number): AffineKernel | undefined {
  if (compiled === undefined) {
    try {
      compiled = typeof WebAssembly === "object" ? new WebAssembly.Module(moduleBytes() as BufferSource) : null;
    } catch {
      compiled = null;
    }
  }
  if (!compiled) return undefined;
  const memory = new WebAssembly.Memory({ initial: Math.max(1, Math.ceil(bytes / 65536)) });
  const instance = new WebAssembly.Instance(compiled, { env: { memory } });
  const run = instance.exports.affine as (w: number, b: number, a: number, out: number, n: number, nj: number, nk: number) => void;
  return {
    memory,
    fits: (n, nj, nk) => n % 4 === 0 && nj % 2 === 0 && nk % 2 === 0,
    run,
  };
}
