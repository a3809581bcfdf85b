// The TeX templates and symbols: what the scratchpad's palette shows, what
// TeX completion offers and what advice suggests. Pure.

export const GROUPS = [
  "Structures",
  "Calculus",
  "Greek",
  "Operators",
  "Relations",
  "Arrows",
  "Logic and sets",
  "Brackets",
  "Letters and accents",
  "Functions",
  "Dots and spaces",
  "Lean",
] as const;

export type Group = (typeof GROUPS)[number];

/** The kind each group's entries show in a completion list. */
export const COMPLETION_TYPES: Readonly<Record<Group, string>> = {
  Structures: "function",
  Calculus: "function",
  Greek: "variable",
  Operators: "constant",
  Relations: "constant",
  Arrows: "constant",
  "Logic and sets": "constant",
  Brackets: "function",
  "Letters and accents": "function",
  Functions: "method",
  "Dots and spaces": "text",
  Lean: "keyword",
};

export interface TexTemplate {
  /** What the reader types: "\frac". */
  readonly label: string;
  /** The TeX put in; each "#" is a field. */
  readonly template: string;
  /** TeX drawn on the tile. */
  readonly look: string;
  readonly words: string;
  readonly also: string;
  readonly group: Group;
  /** A character shown instead of the drawn look. */
  readonly glyph?: string;
}

type TemplateRow = readonly [label: string, template: string, look: string, words: string, also?: string];
type SymbolRow = readonly [name: string, glyph: string, words: string, also?: string];

const template = (group: Group, [label, tex, look, words, also = ""]: TemplateRow): TexTemplate => ({
  label,
  template: tex,
  look,
  words,
  also,
  group,
});

const symbol = (group: Group, [name, glyph, words, also = ""]: SymbolRow): TexTemplate => ({
  label: `\\${name}`,
  template: `\\${name}`,
  look: `\\${name}`,
  words,
  also,
  group,
  glyph,
});

function greek(name: string, glyph: string): TexTemplate {
  const capital = name[0] !== name[0]!.toLowerCase();
  const bare = name.toLowerCase().replace(/^var/, "");
  return symbol("Greek", [name, glyph, `Greek ${capital ? "capital " : ""}${bare}`, "greek letter"]);
}

const STRUCTURES: TemplateRow[] = [
  ["\\frac", "\\frac{#}{#}", "\\frac{a}{b}", "a fraction: a over b", "divide division over ratio quotient"],
  ["^{}", "^{#}", "x^{n}", "a power or superscript", "exponent power superscript raise"],
  ["_{}", "_{#}", "x_{i}", "a subscript", "index subscript lower"],
  ["\\sqrt", "\\sqrt{#}", "\\sqrt{x}", "a square root", "root radical"],
  ["\\sqrt[n]", "\\sqrt[#]{#}", "\\sqrt[n]{x}", "an n-th root", "root radical cube nth"],
  ["\\dfrac", "\\dfrac{#}{#}", "\\dfrac{a}{b}", "a display-size fraction", "divide big fraction"],
  ["\\binom", "\\binom{#}{#}", "\\binom{n}{k}", "a binomial coefficient: n choose k", "choose combinations"],
  ["\\begin{pmatrix}", "\\begin{pmatrix} # & # \\\\ # & # \\end{pmatrix}", "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", "a matrix in parentheses", "matrix pmatrix vector"],
  ["\\begin{bmatrix}", "\\begin{bmatrix} # & # \\\\ # & # \\end{bmatrix}", "\\begin{bmatrix} a & b \\\\ c & d \\end{bmatrix}", "a matrix in square brackets", "matrix bmatrix"],
  ["\\begin{vmatrix}", "\\begin{vmatrix} # & # \\\\ # & # \\end{vmatrix}", "\\begin{vmatrix} a & b \\\\ c & d \\end{vmatrix}", "a determinant", "determinant matrix vmatrix"],
  ["\\begin{cases}", "\\begin{cases} # & \\text{if } # \\\\ # & \\text{otherwise} \\end{cases}", "\\begin{cases} a & \\text{if } p \\\\ b & \\text{else} \\end{cases}", "a definition by cases", "piecewise cases brace if otherwise condition"],
  ["\\begin{aligned}", "\\begin{aligned} # &= # \\\\ &= # \\end{aligned}", "\\begin{aligned} a &= b \\\\ &= c \\end{aligned}", "steps lined up at their equals signs", "align aligned equations steps"],
  ["\\begin{array}", "\\begin{array}{cc} # & # \\\\ # & # \\end{array}", "\\begin{array}{cc} a & b \\\\ c & d \\end{array}", "an array of columns", "table array grid"],
  ["\\text", "\\text{#}", "\\text{abc}", "words inside a formula", "text words roman"],
  ["\\underbrace", "\\underbrace{#}_{#}", "\\underbrace{a+b}_{n}", "a brace under, with a note", "underbrace brace note"],
  ["\\overbrace", "\\overbrace{#}^{#}", "\\overbrace{a+b}^{n}", "a brace over, with a note", "overbrace brace note"],
  ["\\overset", "\\overset{#}{#}", "\\overset{!}{=}", "something set over a symbol", "over above stack"],
  ["\\underset", "\\underset{#}{#}", "\\underset{x}{\\max}", "something set under a symbol", "under below stack"],
  ["\\boxed", "\\boxed{#}", "\\boxed{x}", "a boxed result", "box frame answer"],
  ["\\pmod", "\\pmod{#}", "a \\pmod{n}", "modulo, in parentheses", "mod modulo congruence"],
];

const CALCULUS: TemplateRow[] = [
  ["\\sum", "\\sum_{#}^{#} #", "\\sum_{k=1}^{n}", "a sum from k to n", "sigma summation series add"],
  ["\\prod", "\\prod_{#}^{#} #", "\\prod_{k=1}^{n}", "a product", "pi product multiply"],
  ["\\int", "\\int_{#}^{#} # \\,d#", "\\int_a^b", "an integral from a to b", "integrate antiderivative area"],
  ["\\iint", "\\iint_{#} # \\,d#", "\\iint", "a double integral", "integrate area double"],
  ["\\oint", "\\oint_{#} # \\,d#", "\\oint", "a contour integral", "integrate closed loop contour"],
  ["\\lim", "\\lim_{# \\to #} #", "\\lim_{x \\to a}", "a limit", "limit tends approaches"],
  ["\\limsup", "\\limsup_{# \\to #} #", "\\limsup", "a limit superior", "limit superior upper"],
  ["\\liminf", "\\liminf_{# \\to #} #", "\\liminf", "a limit inferior", "limit inferior lower"],
  ["\\frac{d}{dx}", "\\frac{d}{d#} #", "\\frac{d}{dx}", "a derivative", "derivative differentiate"],
  ["\\frac{\\partial}{\\partial x}", "\\frac{\\partial #}{\\partial #}", "\\frac{\\partial f}{\\partial x}", "a partial derivative", "partial derivative differentiate"],
  ["\\sup", "\\sup_{#} #", "\\sup", "a supremum", "supremum least upper bound"],
  ["\\inf", "\\inf_{#} #", "\\inf", "an infimum", "infimum greatest lower bound"],
  ["\\max", "\\max_{#} #", "\\max", "a maximum", "maximum largest"],
  ["\\min", "\\min_{#} #", "\\min", "a minimum", "minimum smallest"],
];

const CALCULUS_SYMBOLS: SymbolRow[] = [
  ["infty", "∞", "infinity", "infinity infinite"],
  ["partial", "∂", "a partial derivative sign", "partial derivative curly d"],
  ["nabla", "∇", "nabla, the gradient", "gradient del divergence"],
  ["prime", "′", "a prime", "prime dash derivative"],
];

const GREEK: [string, string][] = [
  ["alpha", "α"], ["beta", "β"], ["gamma", "γ"], ["delta", "δ"], ["epsilon", "ϵ"], ["varepsilon", "ε"],
  ["zeta", "ζ"], ["eta", "η"], ["theta", "θ"], ["vartheta", "ϑ"], ["iota", "ι"], ["kappa", "κ"],
  ["lambda", "λ"], ["mu", "μ"], ["nu", "ν"], ["xi", "ξ"], ["pi", "π"], ["rho", "ρ"], ["sigma", "σ"],
  ["tau", "τ"], ["upsilon", "υ"], ["phi", "ϕ"], ["varphi", "φ"], ["chi", "χ"], ["psi", "ψ"], ["omega", "ω"],
  ["Gamma", "Γ"], ["Delta", "Δ"], ["Theta", "Θ"], ["Lambda", "Λ"], ["Xi", "Ξ"], ["Pi", "Π"],
  ["Sigma", "Σ"], ["Phi", "Φ"], ["Psi", "Ψ"], ["Omega", "Ω"],
];

const OPERATORS: SymbolRow[] = [
  ["cdot", "⋅", "a centred dot", "times multiply dot product"],
  ["times", "×", "times", "multiply cross product"],
  ["div", "÷", "divided by", "divide division"],
  ["pm", "±", "plus or minus", "plus minus"],
  ["mp", "∓", "minus or plus", "minus plus"],
  ["circ", "∘", "composition", "compose ring circle"],
  ["otimes", "⊗", "a tensor product", "tensor circled times"],
  ["oplus", "⊕", "a direct sum", "direct sum circled plus xor"],
  ["wedge", "∧", "a wedge", "wedge exterior and"],
  ["vee", "∨", "a vee", "vee join or"],
  ["cap", "∩", "intersection", "intersect intersection meet"],
  ["cup", "∪", "union", "union join"],
  ["setminus", "∖", "set difference", "minus difference without"],
  ["sqcup", "⊔", "a disjoint union", "disjoint union square cup"],
  ["sqcap", "⊓", "a square cap", "meet square cap"],
  ["ast", "∗", "an asterisk", "star asterisk convolution"],
  ["star", "⋆", "a star", "star"],
];

const RELATIONS: SymbolRow[] = [
  ["le", "≤", "less than or equal", "leq less equal inequality"],
  ["ge", "≥", "greater than or equal", "geq greater equal inequality"],
  ["ne", "≠", "not equal", "neq unequal different"],
  ["approx", "≈", "approximately equal", "approximately about"],
  ["equiv", "≡", "equivalent or congruent", "equivalent congruent identical"],
  ["sim", "∼", "similar", "similar tilde asymptotic"],
  ["simeq", "≃", "similar or equal", "homotopy equivalent"],
  ["cong", "≅", "congruent or isomorphic", "isomorphic congruent"],
  ["propto", "∝", "proportional to", "proportional"],
  ["ll", "≪", "much less than", "much less"],
  ["gg", "≫", "much greater than", "much greater"],
  ["subset", "⊂", "a proper subset", "subset contained"],
  ["subseteq", "⊆", "a subset", "subset contained"],
  ["supset", "⊃", "a proper superset", "superset contains"],
  ["supseteq", "⊇", "a superset", "superset contains"],
  ["in", "∈", "an element of", "element member belongs"],
  ["notin", "∉", "not an element of", "not element member"],
  ["ni", "∋", "contains as an element", "contains member"],
  ["mid", "∣", "divides, or such that", "divides bar such that"],
  ["nmid", "∤", "does not divide", "not divide"],
  ["perp", "⊥", "perpendicular", "orthogonal perpendicular"],
  ["parallel", "∥", "parallel", "parallel"],
  ["prec", "≺", "precedes", "precedes order"],
  ["succ", "≻", "succeeds", "succeeds order"],
  ["vdash", "⊢", "proves", "turnstile proves entails"],
  ["models", "⊨", "models", "satisfies entails"],
];

const ARROWS: SymbolRow[] = [
  ["to", "→", "an arrow to", "arrow right maps function tends"],
  ["gets", "←", "an arrow back", "arrow left assign"],
  ["mapsto", "↦", "maps to", "arrow maps function"],
  ["implies", "⟹", "implies", "arrow implication then"],
  ["impliedby", "⟸", "is implied by", "arrow implication"],
  ["iff", "⟺", "if and only if", "arrow equivalent iff"],
  ["Rightarrow", "⇒", "a double arrow right", "arrow implies"],
  ["Leftarrow", "⇐", "a double arrow left", "arrow"],
  ["Leftrightarrow", "⇔", "a double arrow both ways", "arrow equivalent"],
  ["leftrightarrow", "↔", "an arrow both ways", "arrow bijection"],
  ["longrightarrow", "⟶", "a long arrow right", "arrow long"],
  ["hookrightarrow", "↪", "a hooked arrow, an embedding", "arrow injection embedding inclusion"],
  ["twoheadrightarrow", "↠", "a two-headed arrow, a surjection", "arrow surjection onto"],
  ["uparrow", "↑", "an arrow up", "arrow up increasing"],
  ["downarrow", "↓", "an arrow down", "arrow down decreasing"],
];

const ARROW_TEMPLATES: TemplateRow[] = [["\\xrightarrow", "\\xrightarrow{#}", "\\xrightarrow{f}", "an arrow with a label", "arrow labelled map"]];

const LOGIC: SymbolRow[] = [
  ["forall", "∀", "for all", "every each universal quantifier"],
  ["exists", "∃", "there exists", "exists some existential quantifier"],
  ["nexists", "∄", "there is no", "not exists none"],
  ["neg", "¬", "not", "negation not"],
  ["land", "∧", "and", "conjunction and"],
  ["lor", "∨", "or", "disjunction or"],
  ["emptyset", "∅", "the empty set", "empty set nothing"],
  ["varnothing", "∅", "the empty set, round", "empty set nothing"],
  ["top", "⊤", "true, top", "true top tautology"],
  ["bot", "⊥", "false, bottom", "false bottom contradiction"],
];

const LOGIC_TEMPLATES: TemplateRow[] = [
  ["\\{ \\mid \\}", "\\{ # \\mid # \\}", "\\{ x \\mid p \\}", "a set of all that satisfy", "set builder comprehension braces such that"],
  ["\\mathbb{R}", "\\mathbb{R}", "\\mathbb{R}", "the real numbers", "reals real numbers"],
  ["\\mathbb{N}", "\\mathbb{N}", "\\mathbb{N}", "the natural numbers", "naturals natural numbers"],
  ["\\mathbb{Z}", "\\mathbb{Z}", "\\mathbb{Z}", "the integers", "integers whole numbers"],
  ["\\mathbb{Q}", "\\mathbb{Q}", "\\mathbb{Q}", "the rational numbers", "rationals fractions"],
  ["\\mathbb{C}", "\\mathbb{C}", "\\mathbb{C}", "the complex numbers", "complex numbers"],
];

const BRACKETS: TemplateRow[] = [
  ["\\left( \\right)", "\\left( # \\right)", "\\left( x \\right)", "parentheses that grow", "parentheses brackets round"],
  ["\\left[ \\right]", "\\left[ # \\right]", "\\left[ x \\right]", "square brackets that grow", "brackets square"],
  ["\\left\\{ \\right\\}", "\\left\\{ # \\right\\}", "\\left\\{ x \\right\\}", "braces that grow", "braces curly set"],
  ["|x|", "\\left| # \\right|", "|x|", "an absolute value", "absolute value modulus bars"],
  ["\\|x\\|", "\\left\\| # \\right\\|", "\\|x\\|", "a norm", "norm length double bars"],
  ["\\langle \\rangle", "\\langle # \\rangle", "\\langle x \\rangle", "angle brackets", "inner product angle span"],
  ["\\lfloor \\rfloor", "\\lfloor # \\rfloor", "\\lfloor x \\rfloor", "the floor", "floor round down"],
  ["\\lceil \\rceil", "\\lceil # \\rceil", "\\lceil x \\rceil", "the ceiling", "ceiling round up"],
];

const LETTERS: TemplateRow[] = [
  ["\\mathbb", "\\mathbb{#}", "\\mathbb{R}", "blackboard bold letters", "blackboard bold double struck"],
  ["\\mathcal", "\\mathcal{#}", "\\mathcal{F}", "calligraphic letters", "calligraphic script curly"],
  ["\\mathfrak", "\\mathfrak{#}", "\\mathfrak{g}", "Fraktur letters", "fraktur gothic lie algebra"],
  ["\\mathbf", "\\mathbf{#}", "\\mathbf{v}", "bold letters", "bold vector"],
  ["\\mathrm", "\\mathrm{#}", "\\mathrm{d}", "upright letters", "roman upright"],
  ["\\operatorname", "\\operatorname{#}", "\\operatorname{rank}", "an operator's name", "operator function name"],
  ["\\overline", "\\overline{#}", "\\overline{z}", "a line over", "bar conjugate closure overline"],
  ["\\hat", "\\hat{#}", "\\hat{x}", "a hat", "hat estimate unit"],
  ["\\tilde", "\\tilde{#}", "\\tilde{x}", "a tilde", "tilde wave"],
  ["\\vec", "\\vec{#}", "\\vec{v}", "a vector arrow", "vector arrow"],
  ["\\dot", "\\dot{#}", "\\dot{x}", "a dot over, a time derivative", "dot derivative time"],
  ["\\ddot", "\\ddot{#}", "\\ddot{x}", "two dots over, a second time derivative", "second derivative acceleration"],
];

const LETTER_SYMBOLS: SymbolRow[] = [
  ["ell", "ℓ", "a script l", "ell script length"],
  ["hbar", "ℏ", "h-bar, the reduced Planck constant", "planck hbar"],
  ["aleph", "ℵ", "aleph, a cardinal", "cardinal aleph infinite"],
  ["dagger", "†", "a dagger, the adjoint", "adjoint dagger conjugate transpose"],
  ["Re", "ℜ", "the real part", "real part"],
  ["Im", "ℑ", "the imaginary part", "imaginary part"],
];

const FUNCTIONS: SymbolRow[] = [
  ["sin", "sin", "sine", "trigonometry trig"],
  ["cos", "cos", "cosine", "trigonometry trig"],
  ["tan", "tan", "tangent", "trigonometry trig"],
  ["arcsin", "arcsin", "arc sine", "inverse sine trig"],
  ["arccos", "arccos", "arc cosine", "inverse cosine trig"],
  ["arctan", "arctan", "arc tangent", "inverse tangent trig"],
  ["sinh", "sinh", "hyperbolic sine", "hyperbolic"],
  ["cosh", "cosh", "hyperbolic cosine", "hyperbolic"],
  ["log", "log", "logarithm", "logarithm log"],
  ["ln", "ln", "natural logarithm", "logarithm natural"],
  ["exp", "exp", "exponential", "exponential e"],
  ["det", "det", "determinant", "determinant matrix"],
  ["ker", "ker", "kernel", "kernel null space"],
  ["dim", "dim", "dimension", "dimension"],
  ["gcd", "gcd", "greatest common divisor", "gcd divisor"],
  ["deg", "deg", "degree", "degree polynomial"],
  ["arg", "arg", "argument of a complex number", "argument angle phase"],
];

const DOTS: SymbolRow[] = [
  ["ldots", "…", "dots on the line", "ellipsis dots"],
  ["cdots", "⋯", "centred dots", "ellipsis dots"],
  ["vdots", "⋮", "vertical dots", "ellipsis dots vertical"],
  ["ddots", "⋱", "diagonal dots", "ellipsis dots diagonal"],
  ["quad", "␣␣", "a wide space", "space gap"],
  ["qquad", "␣␣␣␣", "a very wide space", "space gap"],
];

const LEAN: [label: string, tex: string, glyph: string][] = [
  ["\\N", "\\mathbb{N}", "ℕ"],
  ["\\Z", "\\mathbb{Z}", "ℤ"],
  ["\\Q", "\\mathbb{Q}", "ℚ"],
  ["\\R", "\\mathbb{R}", "ℝ"],
  ["\\C", "\\mathbb{C}", "ℂ"],
  ["\\l", "\\lambda", "λ"],
  ["\\and", "\\land", "∧"],
  ["\\or", "\\lor", "∨"],
  ["\\not", "\\neg", "¬"],
  ["\\inter", "\\cap", "∩"],
  ["\\union", "\\cup", "∪"],
  ["\\sub", "\\subseteq", "⊆"],
  ["\\comp", "\\circ", "∘"],
];

/** Every entry, in table order: groups in their order. */
export const TEMPLATES: readonly TexTemplate[] = [
  ...STRUCTURES.map((row) => template("Structures", row)),
  ...CALCULUS.map((row) => template("Calculus", row)),
  ...CALCULUS_SYMBOLS.map((row) => symbol("Calculus", row)),
  ...GREEK.map(([name, glyph]) => greek(name, glyph)),
  ...OPERATORS.map((row) => symbol("Operators", row)),
  ...RELATIONS.map((row) => symbol("Relations", row)),
  ...ARROWS.map((row) => symbol("Arrows", row)),
  ...ARROW_TEMPLATES.map((row) => template("Arrows", row)),
  ...LOGIC.map((row) => symbol("Logic and sets", row)),
  ...LOGIC_TEMPLATES.map((row) => template("Logic and sets", row)),
  ...BRACKETS.map((row) => template("Brackets", row)),
  ...LETTERS.map((row) => template("Letters and accents", row)),
  ...LETTER_SYMBOLS.map((row) => symbol("Letters and accents", row)),
  ...FUNCTIONS.map((row) => symbol("Functions", row)),
  ...DOTS.map((row) => symbol("Dots and spaces", row)),
  ...LEAN.map(([label, tex, glyph]) => ({
    label,
    template: tex,
    look: tex,
    words: `${glyph}, as Lean spells it (${label})`,
    also: "lean abbreviation",
    group: "Lean" as const,
    glyph,
  })),
];

/** The entry's words with a capital first letter. */
export function capitalised(words: string): string {
  return words.charAt(0).toUpperCase() + words.slice(1);
}

/** The template as the reader sees it, each field a □. */
export function withBoxes(tex: string): string {
  return tex.replaceAll("#", "□");
}

/** A tile's label and tip: "A fraction: a over b: \frac{□}{□}". */
export function tileLabel(entry: TexTemplate): string {
  return `${capitalised(entry.words)}: ${withBoxes(entry.template)}`;
}
