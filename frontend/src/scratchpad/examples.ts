/** The formulas the scratchpad can start from. */
export const EXAMPLES: readonly { readonly label: string; readonly tex: string }[] = [
  { label: "A sum", tex: "\\sum_{k=1}^{n} (2k-1) = n^{2}" },
  { label: "The quadratic formula", tex: "x = \\frac{-b \\pm \\sqrt{b^{2} - 4ac}}{2a}" },
  { label: "Euler's identity", tex: "e^{i\\pi} + 1 = 0" },
  { label: "The Gaussian integral", tex: "\\int_{-\\infty}^{\\infty} e^{-x^{2}} \\,dx = \\sqrt{\\pi}" },
  { label: "A derivative as a limit", tex: "f'(a) = \\lim_{h \\to 0} \\frac{f(a+h) - f(a)}{h}" },
  { label: "A Taylor series", tex: "e^{x} = \\sum_{n=0}^{\\infty} \\frac{x^{n}}{n!}" },
  { label: "A matrix and its determinant", tex: "A = \\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix}, \\quad \\det A = -2" },
  { label: "A definition by cases", tex: "|x| = \\begin{cases} x & \\text{if } x \\ge 0 \\\\ -x & \\text{otherwise} \\end{cases}" },
  { label: "A set", tex: "\\{ n \\in \\mathbb{N} \\mid n \\text{ is prime} \\}" },
  { label: "Steps lined up", tex: "\\begin{aligned} (a+b)^{2} &= (a+b)(a+b) \\\\ &= a^{2} + 2ab + b^{2} \\end{aligned}" },
  {
    label: "For every ε there is a δ",
    tex: "\\forall \\varepsilon > 0 \\; \\exists \\delta > 0 : |x - a| < \\delta \\implies |f(x) - f(a)| < \\varepsilon",
  },
  { label: "A partial differential equation", tex: "\\frac{\\partial u}{\\partial t} = \\alpha \\nabla^{2} u" },
];
