"""Exact mathematics with SymPy and numerical mathematics with SciPy, as a
tool program of Quorvane.

The program speaks JSON-RPC 2.0 on its standard streams, one compact JSON
text a line, the way the program's tool processes do: `initialize`, the
notification `notifications/initialized`, `tools/list`, `tools/call` and
`ping`. Anything else it reads is answered with a JSON-RPC error; nothing but
answers is ever written to standard output.

Expressions arrive as text written by people and by the assistant, so they
are hostile: SymPy's tokenizer and transformations turn them into Python
expression text, which is then read with `ast` and built node by node from
a fixed table of SymPy names. Nothing is handed to `eval`; attributes,
subscripts, strings, keywords and every name outside the table are refused.

Each call runs in a child forked for it, so that a computation that runs too
long (a huge power, a hard integral) or asks for too much memory is stopped
without taking the program with it; the answer's text is bounded too.

One file though it is long: it is the plug-in's whole tool program, started
as `python3 server.py` from the plug-in's folder, and reads top to bottom in
the sections ruled off below: reading expressions, arguments, answers, the
tools, running a call within its bounds, the protocol.
"""

import ast
import json
import math
import os
import resource
import select
import signal
import sys
import time
import warnings
from tokenize import TokenError

# Numerical libraries start no thread pools: each call runs in a forked
# child, where a pool's threads would be missing.
for _variable in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_variable, "1")

import sympy  # noqa: E402
from sympy.parsing.sympy_parser import (  # noqa: E402
    convert_equals_signs,
    convert_xor,
    implicit_application,
    implicit_multiplication,
    standard_transformations,
    stringify_expr,
)

SERVER_NAME = "sympy-scipy"
SERVER_VERSION = "1.0.0"
PROTOCOL_VERSIONS = ("2025-06-18", "2025-03-26", "2024-11-05")

# Bounds of one call. The program waits two minutes for an answer; a call
# stops well before that, so its answer is a plain sentence, not a time-out.
TIME_LIMIT = 20.0  # seconds
MEMORY_LIMIT = 1 << 30  # bytes the child may add to what it was forked with
OUTPUT_LIMIT = 100_000  # characters of a result's text
MAX_REQUEST = 1 << 20  # bytes of one request line
MAX_EXPRESSION = 10_000  # characters of one expression
MAX_NODES = 5_000  # syntax nodes of one expression
MAX_ORDER = 100  # derivative and series orders
MAX_MATRIX = 12  # rows and columns of a matrix
MAX_VARIABLES = 20  # unknowns of a system, a minimum or an ODE
MAX_SAMPLES = 10_000  # points an ODE is sampled at


class Refused(Exception):
    """A call that cannot be answered, with the reason in plain words."""


# ---------------------------------------------------------------------------
# Reading expressions


def _names():
    names = {
        "pi": sympy.pi,
        "E": sympy.E,
        "I": sympy.I,
        "oo": sympy.oo,
        "inf": sympy.oo,
        "infinity": sympy.oo,
        "ln": sympy.log,
        "abs": sympy.Abs,
        "Eq": sympy.Eq,
    }
    for name in (
        "sin cos tan cot sec csc asin acos atan acot atan2 sinh cosh tanh coth asinh acosh atanh "
        "exp log sqrt root cbrt Abs sign floor ceiling factorial binomial gamma erf erfc "
        "re im conjugate arg Min Max gcd lcm Mod Heaviside"
    ).split():
        names[name] = getattr(sympy, name)
    return names


NAMES = _names()
FUNCTIONS = frozenset(value for value in NAMES.values() if callable(value) and not isinstance(value, sympy.Basic))
TRANSFORMATIONS = standard_transformations + (
    implicit_multiplication,
    implicit_application,
    convert_xor,
    convert_equals_signs,
)
# The tokenizer writes names and numbers as calls of these; the builder reads
# those calls itself, and they are no names of a formula.
TOKENIZER_NAMES = {**NAMES, "Symbol": sympy.Symbol, "Integer": sympy.Integer, "Float": sympy.Float,
                   "Rational": sympy.Rational, "Function": sympy.Function}
OPERATORS = {
    ast.Add: lambda a, b: a + b,
    ast.Sub: lambda a, b: a - b,
    ast.Mult: lambda a, b: a * b,
    ast.Div: lambda a, b: a / b,
    ast.Pow: lambda a, b: a**b,
    ast.Mod: lambda a, b: sympy.Mod(a, b),
}


def check_name(name, what="a name"):
    if not isinstance(name, str) or not name.isidentifier():
        raise Refused(f"{what} must be a plain name such as x or theta, not {json.dumps(name)}")
    if name.startswith("_"):
        raise Refused(f"{what} may not begin with an underscore: {name}")
    return name


def symbol(name, what="a variable"):
    check_name(name, what)
    if name in NAMES:
        raise Refused(f"{name} is a name of SymPy's ({what} needs another name)")
    return sympy.Symbol(name)


class _Builder:
    """Builds a SymPy value from the syntax tree of one expression."""

    def __init__(self):
        self.nodes = 0

    def build(self, node):
        self.nodes += 1
        if self.nodes > MAX_NODES:
            raise Refused(f"the expression is too long (more than {MAX_NODES} parts)")
        if isinstance(node, ast.Expression):
            return self.build(node.body)
        if isinstance(node, ast.BinOp) and type(node.op) in OPERATORS:
            return OPERATORS[type(node.op)](self.build(node.left), self.build(node.right))
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, (ast.USub, ast.UAdd)):
            value = self.build(node.operand)
            return -value if isinstance(node.op, ast.USub) else value
        if isinstance(node, ast.Constant) and type(node.value) in (int, float):
            return sympy.Integer(node.value) if isinstance(node.value, int) else sympy.Float(node.value)
        if isinstance(node, ast.Name):
            check_name(node.id)
            if node.id in NAMES and NAMES[node.id] not in FUNCTIONS:
                return NAMES[node.id]
            raise Refused(f"{node.id} is a function: write it with its arguments, as {node.id}(x)")
        if isinstance(node, ast.Call):
            return self.call(node)
        if isinstance(node, ast.Compare):
            raise Refused("write an equation with a single =, as x^2 = 4; comparisons are not taken")
        raise Refused(f"this is not a formula SymPy is given: {_kind(node)} are not allowed")

    def call(self, node):
        # An unknown name called like a function, written by the tokenizer
        # as Function('f')(x): f(x), or __import__('os').
        if isinstance(node.func, ast.Call) and isinstance(node.func.func, ast.Name) and node.func.func.id == "Function":
            unknown = _text(node.func.args[0]) if len(node.func.args) == 1 else None
            if unknown is None:
                raise Refused("this is not a formula SymPy is given")
            check_name(unknown)
            raise Refused(f"{unknown} is not a function this tool knows")
        if not isinstance(node.func, ast.Name):
            raise Refused(f"this is not a formula SymPy is given: {_kind(node.func)} are not allowed")
        if node.keywords:
            raise Refused("named arguments are not allowed in a formula")
        name = node.func.id
        args = node.args
        if any(isinstance(arg, ast.Starred) for arg in args):
            raise Refused("* arguments are not allowed in a formula")
        # The tokenizer's own wrappers around names and numbers.
        if name == "Symbol" and len(args) == 1 and _text(args[0]) is not None:
            return symbol(_text(args[0]), "a name in the formula")
        if name == "Integer" and len(args) == 1 and isinstance(args[0], ast.Constant) and type(args[0].value) is int:
            return sympy.Integer(args[0].value)
        if name == "Float" and len(args) == 1 and _text(args[0]) is not None:
            try:
                float(_text(args[0]))
            except ValueError:
                raise Refused(f"not a number: {_text(args[0])}") from None
            return sympy.Float(_text(args[0]))
        if name == "Rational" and len(args) == 2 and all(
            isinstance(arg, ast.Constant) and type(arg.value) is int for arg in args
        ):
            return sympy.Rational(args[0].value, args[1].value)
        check_name(name)
        function = NAMES.get(name)
        if function not in FUNCTIONS:
            raise Refused(f"{name} is not a function this tool knows")
        return function(*[self.build(arg) for arg in args])


def _text(node):
    return node.value if isinstance(node, ast.Constant) and isinstance(node.value, str) else None


def _kind(node):
    kinds = {
        ast.Attribute: "attributes (a.b)",
        ast.Subscript: "subscripts (a[b])",
        ast.Constant: "texts in quotes",
        ast.Lambda: "lambdas",
        ast.List: "lists",
        ast.Tuple: "tuples",
        ast.Dict: "dictionaries",
        ast.Set: "sets",
        ast.BoolOp: "and/or",
        ast.IfExp: "if-else",
        ast.NamedExpr: "assignments",
    }
    return kinds.get(type(node), f"{type(node).__name__} parts")


def parse(text, what="the expression"):
    """A SymPy value read from `text`: 2x, x^2, sin x, x^2 = 4 (an equation)."""
    if isinstance(text, bool) or not isinstance(text, (str, int, float)):
        raise Refused(f"{what} must be a text such as \"x^2 + 1\"")
    if not isinstance(text, str):
        if isinstance(text, float) and not math.isfinite(text):
            raise Refused(f"{what} must be a finite number")
        text = repr(text)
    if not text.strip():
        raise Refused(f"{what} is empty")
    if len(text) > MAX_EXPRESSION:
        raise Refused(f"{what} is too long (more than {MAX_EXPRESSION} characters)")
    try:
        code = stringify_expr(text, {}, dict(TOKENIZER_NAMES), TRANSFORMATIONS)
        tree = ast.parse(code.strip(), mode="eval")
    except Refused:
        raise
    except (SyntaxError, TokenError, ValueError, TypeError, IndexError, RecursionError, MemoryError) as error:
        raise Refused(f"{what} is not a formula: {text}") from error
    return _Builder().build(tree)


def expression(text, what="the expression"):
    value = parse(text, what)
    if isinstance(value, sympy.Equality):
        raise Refused(f"{what} is an equation; give an expression")
    if not isinstance(value, sympy.Expr):
        raise Refused(f"{what} is not an expression")
    return value


# ---------------------------------------------------------------------------
# Arguments


class Arguments:
    def __init__(self, arguments, known):
        if not isinstance(arguments, dict):
            raise Refused("the arguments must be a JSON object")
        unknown = sorted(set(arguments) - set(known))
        if unknown:
            raise Refused(f"unknown argument {unknown[0]}; this tool takes {', '.join(known)}")
        self.values = arguments

    def has(self, key):
        return self.values.get(key) is not None

    def required(self, key):
        if not self.has(key):
            raise Refused(f"the argument {key} is missing")
        return self.values[key]

    def integer(self, key, default, low, high):
        value = self.values.get(key, default)
        if isinstance(value, float) and value.is_integer():
            value = int(value)
        if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
            raise Refused(f"{key} must be a whole number from {low} to {high}")
        return value

    def number(self, key):
        value = self.required(key)
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            try:
                value = float(sympy.N(expression(value, key)))
            except (TypeError, ValueError):
                raise Refused(f"{key} must be a number") from None
        value = float(value)
        if math.isnan(value):
            raise Refused(f"{key} must be a number")
        return value

    def numbers(self, key, length=None):
        values = self.required(key)
        if not isinstance(values, list) or not values or len(values) > MAX_SAMPLES:
            raise Refused(f"{key} must be a list of numbers")
        out = []
        for value in values:
            if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
                raise Refused(f"{key} must be a list of finite numbers")
            out.append(float(value))
        if length is not None and len(out) != length:
            raise Refused(f"{key} must hold {length} numbers, one for each variable")
        return out

    def names(self, key, what):
        values = self.required(key)
        if isinstance(values, str):
            values = [values]
        if not isinstance(values, list) or not values or len(values) > MAX_VARIABLES:
            raise Refused(f"{key} must be a list of 1 to {MAX_VARIABLES} names")
        symbols = [symbol(value, what) for value in values]
        if len(set(symbols)) != len(symbols):
            raise Refused(f"{key} names a variable twice")
        return symbols


def variable_of(args, value, key="variable"):
    """The variable named by `key`, or the expression's only free symbol."""
    if args.has(key):
        return symbol(args.values[key])
    free = sorted(value.free_symbols, key=lambda s: s.name)
    if len(free) == 1:
        return free[0]
    if not free:
        return sympy.Symbol("x")
    raise Refused(f"name the {key}: the expression has {', '.join(s.name for s in free)}")


def only_free(value, allowed, what="the expression"):
    extra = sorted(value.free_symbols - set(allowed), key=lambda s: s.name)
    if extra:
        raise Refused(f"{what} has unknowns without a value: {', '.join(s.name for s in extra)}")


# ---------------------------------------------------------------------------
# Answers


def shown(value):
    text = sympy.sstr(value)
    if len(text) > OUTPUT_LIMIT:
        raise Refused(
            f"the answer has {len(text)} characters, more than the {OUTPUT_LIMIT} this tool gives back; "
            "ask for less (a lower order, a smaller matrix, a simpler expression)"
        )
    return text


def exact_answer(value, claim, **fields):
    return {"answer": shown(value), "tex": sympy.latex(value), "claim": claim, "exact": True, **fields}


def finite(value, what):
    value = float(value)
    if not math.isfinite(value):
        raise Refused(f"{what} is not a finite number ({value}); the problem may have no finite answer")
    return value


def numeric_answer(claim, tex, **fields):
    return {"claim": claim, "tex": tex, "exact": False, **fields}


def numeric_function(value, symbols):
    """A fast numerical function of `symbols`, generated by SymPy from the
    value built above (never from the caller's text)."""
    from sympy.utilities.lambdify import lambdify

    modules = ["numpy"] if _has_numpy() else ["math", "mpmath", "sympy"]
    return lambdify(symbols, value, modules=modules, dummify=True)


def _has_numpy():
    try:
        import numpy  # noqa: F401
    except ImportError:
        return False
    return True


def need_scipy():
    try:
        import scipy  # noqa: F401
        import scipy.integrate  # noqa: F401
        import scipy.optimize  # noqa: F401
    except ImportError:
        raise Refused("SciPy is not installed in this plug-in's Python: choose Set up Python on its card") from None
    return scipy


def scipy_warnings(caught):
    said = []
    for warning in caught:
        text = " ".join(str(warning.message).split())
        if text and text not in said:
            said.append(text)
    return said[:5]


# ---------------------------------------------------------------------------
# The tools


def tool_simplify(args):
    args = Arguments(args, ["expression"])
    value = expression(args.required("expression"))
    result = sympy.simplify(value)
    return exact_answer(result, f"{sympy.sstr(value)} simplifies to {shown(result)}.")


def tool_solve(args):
    args = Arguments(args, ["equations", "variables"])
    given = args.required("equations")
    texts = given if isinstance(given, list) else [given]
    if not texts or len(texts) > MAX_VARIABLES:
        raise Refused(f"equations must be one equation or a list of 1 to {MAX_VARIABLES}")
    equations = []
    for index, text in enumerate(texts):
        value = parse(text, "the equation" if len(texts) == 1 else f"equation {index + 1}")
        if isinstance(value, sympy.Equality):
            value = value.lhs - value.rhs
        if value is sympy.true:
            continue
        if value is sympy.false:
            return exact_answer(sympy.EmptySet, "The equations have no solution.", solutions=[])
        if not isinstance(value, sympy.Expr):
            raise Refused(f"equation {index + 1} is not an equation")
        equations.append(value)
    free = set().union(*(value.free_symbols for value in equations)) if equations else set()
    if args.has("variables"):
        unknowns = args.names("variables", "a variable")
    else:
        unknowns = sorted(free, key=lambda s: s.name)
    if not unknowns:
        raise Refused("the equations have no unknowns to solve for")
    solutions = sympy.solve(equations, unknowns, dict=True)
    rows = [{sympy.sstr(key): shown(val) for key, val in sorted(row.items(), key=lambda kv: kv[0].name)} for row in solutions]
    if not solutions:
        claim = "SymPy finds no solution."
    else:
        claim = "; ".join(", ".join(f"{k} = {v}" for k, v in row.items()) for row in rows) + "."
    tex = ", \\quad ".join(
        ", ".join(f"{sympy.latex(k)} = {sympy.latex(v)}" for k, v in sorted(row.items(), key=lambda kv: kv[0].name))
        for row in solutions
    )
    answer = shown(sympy.FiniteSet(*[sympy.Tuple(*[row.get(u, u) for u in unknowns]) for row in solutions]))
    return {
        "answer": answer,
        "tex": tex or "\\emptyset",
        "claim": claim,
        "exact": True,
        "variables": [u.name for u in unknowns],
        "solutions": rows,
    }


def tool_differentiate(args):
    args = Arguments(args, ["expression", "variable", "order"])
    value = expression(args.required("expression"))
    x = variable_of(args, value)
    order = args.integer("order", 1, 1, MAX_ORDER)
    result = sympy.diff(value, x, order)
    words = "derivative" if order == 1 else f"derivative of order {order}"
    return exact_answer(result, f"The {words} of {sympy.sstr(value)} with respect to {x} is {shown(result)}.")


def tool_integrate(args):
    args = Arguments(args, ["expression", "variable", "lower", "upper"])
    value = expression(args.required("expression"))
    x = variable_of(args, value)
    if args.has("lower") != args.has("upper"):
        raise Refused("give both bounds, lower and upper, or neither")
    if args.has("lower"):
        lower, upper = expression(args.values["lower"], "lower"), expression(args.values["upper"], "upper")
        result = sympy.integrate(value, (x, lower, upper))
        claim = f"The integral of {sympy.sstr(value)} for {x} from {shown(lower)} to {shown(upper)} is"
    else:
        result = sympy.integrate(value, x)
        claim = f"An antiderivative of {sympy.sstr(value)} with respect to {x} is"
    if result.has(sympy.Integral):
        raise Refused("SymPy finds no closed form for this integral; the numerical integral may help")
    return exact_answer(result, f"{claim} {shown(result)}.")


def tool_limit(args):
    args = Arguments(args, ["expression", "variable", "point", "direction"])
    value = expression(args.required("expression"))
    x = variable_of(args, value)
    point = expression(args.required("point"), "point")
    direction = args.values.get("direction", "+-")
    if direction not in ("+", "-", "+-"):
        raise Refused('direction must be "+" (from above), "-" (from below) or "+-" (both sides)')
    if point.is_infinite and direction == "+-":
        direction = "-" if point == sympy.oo else "+"
    result = sympy.limit(value, x, point, direction)
    if isinstance(result, sympy.Limit):
        raise Refused("SymPy cannot find this limit")
    side = {"+": " from above", "-": " from below", "+-": ""}[direction]
    return exact_answer(result, f"The limit of {sympy.sstr(value)} as {x} tends to {shown(point)}{side} is {shown(result)}.")


def tool_series(args):
    args = Arguments(args, ["expression", "variable", "point", "order"])
    value = expression(args.required("expression"))
    x = variable_of(args, value)
    point = expression(args.values.get("point", 0), "point")
    order = args.integer("order", 6, 1, MAX_ORDER)
    result = sympy.series(value, x, point, order)
    return exact_answer(
        result, f"The series of {sympy.sstr(value)} about {x} = {shown(point)}, to order {order}, is {shown(result)}."
    )


def tool_factor(args):
    args = Arguments(args, ["expression"])
    value = expression(args.required("expression"))
    if value.is_Integer:
        if value == 0:
            raise Refused("0 has no factorisation")
        factors = sympy.factorint(abs(value))
        product = sympy.Mul(
            *[sympy.Pow(p, k, evaluate=False) if k > 1 else p for p, k in sorted(factors.items())], evaluate=False
        )
        sign = "-" if value < 0 else ""
        text = f"{sign}({shown(product)})" if sign and len(factors) > 1 else f"{sign}{shown(product)}"
        return {
            "answer": text,
            "tex": sign + sympy.latex(product),
            "claim": f"{value} = {text}.",
            "exact": True,
            "primes": {str(p): k for p, k in sorted(factors.items())},
        }
    result = sympy.factor(value)
    return exact_answer(result, f"{sympy.sstr(value)} factors as {shown(result)}.")


def tool_eigenvalues(args):
    args = Arguments(args, ["matrix"])
    rows = args.required("matrix")
    if not isinstance(rows, list) or not rows or not all(isinstance(row, list) for row in rows):
        raise Refused("matrix must be a list of rows, each a list of entries, as [[2, 1], [1, 2]]")
    size = len(rows)
    if size > MAX_MATRIX or any(len(row) != size for row in rows):
        raise Refused(f"matrix must be square, with at most {MAX_MATRIX} rows")
    matrix = sympy.Matrix([[expression(entry, "an entry of the matrix") for entry in row] for row in rows])
    values = matrix.eigenvals()
    ordered = sorted(values.items(), key=lambda kv: sympy.default_sort_key(kv[0]))
    listed = [{"value": shown(v), "tex": sympy.latex(v), "multiplicity": int(k)} for v, k in ordered]
    words = ", ".join(f"{item['value']}" + (f" (twice)" if item["multiplicity"] == 2 else f" ({item['multiplicity']} times)" if item["multiplicity"] > 2 else "") for item in listed)
    return {
        "answer": shown(sympy.Dict({v: k for v, k in ordered})),
        "tex": ", ".join(f"{item['tex']}" for item in listed),
        "claim": f"The eigenvalues are {words}.",
        "exact": True,
        "eigenvalues": listed,
    }


def tool_integrate_numeric(args):
    args = Arguments(args, ["expression", "variable", "lower", "upper"])
    value = expression(args.required("expression"))
    x = variable_of(args, value)
    only_free(value, [x])
    lower, upper = args.number("lower"), args.number("upper")
    scipy = need_scipy()
    function = numeric_function(value, [x])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result, error = scipy.integrate.quad(lambda t: float(function(t)), lower, upper, limit=200)
    result = finite(result, "the integral")
    error = finite(error, "the error estimate")
    said = scipy_warnings(caught)
    return numeric_answer(
        f"The integral of {sympy.sstr(value)} for {x} from {lower:g} to {upper:g} is {result:.15g}, "
        f"with an estimated error of {error:.2g}." + (f" SciPy warned: {said[0]}" if said else ""),
        f"\\int_{{{_tex_number(lower)}}}^{{{_tex_number(upper)}}} {sympy.latex(value)} \\, d{sympy.latex(x)} \\approx {result:.15g}",
        value=result,
        error_estimate=error,
        warnings=said,
    )


def tool_find_root(args):
    args = Arguments(args, ["expression", "variable", "lower", "upper"])
    value = parse(args.required("expression"))
    if isinstance(value, sympy.Equality):
        value = value.lhs - value.rhs
    if not isinstance(value, sympy.Expr):
        raise Refused("the expression is not an expression")
    x = variable_of(args, value)
    only_free(value, [x])
    lower, upper = args.number("lower"), args.number("upper")
    if not (math.isfinite(lower) and math.isfinite(upper)) or lower >= upper:
        raise Refused("the interval needs finite bounds with lower below upper")
    scipy = need_scipy()
    function = numeric_function(value, [x])
    at_lower, at_upper = float(function(lower)), float(function(upper))
    if at_lower == 0:
        root = lower
    elif at_upper == 0:
        root = upper
    else:
        if not (math.isfinite(at_lower) and math.isfinite(at_upper)):
            raise Refused("the function is not finite at an end of the interval")
        if (at_lower > 0) == (at_upper > 0):
            raise Refused(
                f"the function has the same sign at both ends ({at_lower:.6g} and {at_upper:.6g}); "
                "choose an interval where it changes sign"
            )
        root = scipy.optimize.brentq(lambda t: float(function(t)), lower, upper, xtol=1e-14, maxiter=500)
    root = finite(root, "the root")
    residual = float(function(root))
    return numeric_answer(
        f"{sympy.sstr(value)} = 0 at {x} ≈ {root:.15g} in [{lower:g}, {upper:g}] (the function there is {residual:.2g}).",
        f"{sympy.latex(x)} \\approx {root:.15g}",
        root=root,
        residual=finite(residual, "the function at the root"),
    )


def tool_minimize(args):
    args = Arguments(args, ["expression", "variables", "start"])
    value = expression(args.required("expression"))
    unknowns = args.names("variables", "a variable") if args.has("variables") else sorted(value.free_symbols, key=lambda s: s.name)
    if not unknowns:
        raise Refused("the expression has no variables to vary")
    only_free(value, unknowns)
    start = args.numbers("start", len(unknowns))
    scipy = need_scipy()
    function = numeric_function(value, unknowns)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        found = scipy.optimize.minimize(lambda point: float(function(*point)), start, method="Nelder-Mead" if len(unknowns) == 1 else "BFGS",
                                        options={"maxiter": 20_000})
    point = [finite(v, "the minimum's place") for v in found.x]
    least = finite(found.fun, "the minimum")
    where = ", ".join(f"{u} = {v:.12g}" for u, v in zip(unknowns, point))
    message = " ".join(str(found.message).split())
    return numeric_answer(
        f"{sympy.sstr(value)} is least near {where}, where it is {least:.12g}"
        + ("." if found.success else f"; the search did not settle: {message}"),
        ", ".join(f"{sympy.latex(u)} \\approx {v:.12g}" for u, v in zip(unknowns, point)) + f", \\quad \\min \\approx {least:.12g}",
        point={u.name: v for u, v in zip(unknowns, point)},
        minimum=least,
        success=bool(found.success),
        message=message,
        warnings=scipy_warnings(caught),
    )


def tool_solve_ode(args):
    args = Arguments(args, ["equations", "unknowns", "variable", "initial", "start", "times"])
    unknowns = args.names("unknowns", "an unknown function")
    t = symbol(args.values.get("variable", "t"), "the independent variable")
    if t in unknowns:
        raise Refused("the independent variable cannot also be an unknown")
    given = args.required("equations")
    texts = given if isinstance(given, list) else [given]
    if len(texts) != len(unknowns):
        raise Refused("give one right-hand side for each unknown: equations[i] is the derivative of unknowns[i]")
    sides = [expression(text, f"the right-hand side for {u}") for text, u in zip(texts, unknowns)]
    for side in sides:
        only_free(side, [t, *unknowns], "a right-hand side")
    initial = args.numbers("initial", len(unknowns))
    start = args.number("start") if args.has("start") else 0.0
    times = args.numbers("times")
    if any(b < a for a, b in zip(times, times[1:])) or times[0] < start:
        raise Refused("times must rise, from start on")
    scipy = need_scipy()
    functions = [numeric_function(side, [t, *unknowns]) for side in sides]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        solved = scipy.integrate.solve_ivp(
            lambda at, y: [float(function(at, *y)) for function in functions],
            (start, times[-1]), initial, t_eval=times, method="LSODA", rtol=1e-10, atol=1e-12,
        )
    if not solved.success:
        raise Refused(f"the solver stopped: {' '.join(str(solved.message).split())}")
    samples = [
        {t.name: finite(at, "a time"), **{u.name: finite(v, f"{u}") for u, v in zip(unknowns, column)}}
        for at, column in zip(solved.t, solved.y.T)
    ]
    last = samples[-1]
    return numeric_answer(
        f"At {t} = {last[t.name]:g}: " + ", ".join(f"{u} ≈ {last[u.name]:.12g}" for u in unknowns) + ".",
        ", ".join(f"{sympy.latex(u)}({_tex_number(last[t.name])}) \\approx {last[u.name]:.12g}" for u in unknowns),
        samples=samples,
        warnings=scipy_warnings(caught),
    )


def _tex_number(value):
    if math.isinf(value):
        return "\\infty" if value > 0 else "-\\infty"
    return f"{value:g}"


def _schema(properties, required, example):
    return {
        "type": "object",
        "properties": properties,
        "required": required,
        "additionalProperties": False,
        "examples": [example],
    }


EXPRESSION = {"type": "string", "description": "A formula, as x^2 + 2x + 1 or sin(x)/x"}
VARIABLE = {"type": "string", "description": "The variable; may be left out when the expression has only one"}
BOUND = {"type": ["number", "string"], "description": "A number, or a constant such as pi or -oo"}
NAMES_LIST = {"type": "array", "items": {"type": "string"}}
NUMBERS = {"type": "array", "items": {"type": "number"}}

TOOLS = [
    ("simplify", "Simplify an expression exactly (SymPy).", tool_simplify,
     _schema({"expression": EXPRESSION}, ["expression"], {"expression": "sin(x)^2 + cos(x)^2"})),
    ("solve", "Solve an equation or a system of equations exactly (SymPy); an expression alone means expression = 0.",
     tool_solve,
     _schema({"equations": {"type": ["string", "array"], "items": {"type": "string"},
                            "description": "One equation, as x^2 = 4, or a list of them"},
              "variables": {**NAMES_LIST, "description": "The unknowns; all free names when left out"}},
             ["equations"], {"equations": ["x + y = 3", "x - y = 1"]})),
    ("differentiate", "Differentiate an expression exactly, to any order (SymPy).", tool_differentiate,
     _schema({"expression": EXPRESSION, "variable": VARIABLE,
              "order": {"type": "integer", "minimum": 1, "maximum": MAX_ORDER, "default": 1}},
             ["expression"], {"expression": "x^3 sin(x)", "variable": "x"})),
    ("integrate", "Integrate exactly (SymPy): an antiderivative, or a definite integral when lower and upper are given.",
     tool_integrate,
     _schema({"expression": EXPRESSION, "variable": VARIABLE, "lower": BOUND, "upper": BOUND},
             ["expression"], {"expression": "x exp(-x)", "variable": "x", "lower": 0, "upper": "oo"})),
    ("limit", "The exact limit of an expression at a point, from both sides or one (SymPy).", tool_limit,
     _schema({"expression": EXPRESSION, "variable": VARIABLE, "point": BOUND,
              "direction": {"type": "string", "enum": ["+", "-", "+-"], "default": "+-"}},
             ["expression", "point"], {"expression": "sin(x)/x", "variable": "x", "point": 0})),
    ("series", "The power series of an expression about a point, up to a given order (SymPy).", tool_series,
     _schema({"expression": EXPRESSION, "variable": VARIABLE, "point": BOUND,
              "order": {"type": "integer", "minimum": 1, "maximum": MAX_ORDER, "default": 6}},
             ["expression"], {"expression": "exp(x)", "variable": "x", "point": 0, "order": 6})),
    ("factor", "Factor a polynomial over the rationals, or a whole number into primes (SymPy).", tool_factor,
     _schema({"expression": EXPRESSION}, ["expression"], {"expression": "x^4 - 1"})),
    ("eigenvalues", "The exact eigenvalues of a square matrix with their multiplicities (SymPy).", tool_eigenvalues,
     _schema({"matrix": {"type": "array", "items": {"type": "array", "items": {"type": ["number", "string"]}},
                         "description": "The rows, as [[2, 1], [1, 2]]"}},
             ["matrix"], {"matrix": [[2, 1], [1, 2]]})),
    ("integrate_numeric", "A definite integral computed numerically, with an error estimate (SciPy quad).",
     tool_integrate_numeric,
     _schema({"expression": EXPRESSION, "variable": VARIABLE, "lower": BOUND, "upper": BOUND},
             ["expression", "lower", "upper"], {"expression": "exp(-x^2)", "variable": "x", "lower": "-oo", "upper": "oo"})),
    ("find_root", "A root of a function in an interval where it changes sign, found numerically (SciPy brentq).",
     tool_find_root,
     _schema({"expression": EXPRESSION, "variable": VARIABLE, "lower": BOUND, "upper": BOUND},
             ["expression", "lower", "upper"], {"expression": "cos(x) - x", "variable": "x", "lower": 0, "upper": 1})),
    ("minimize", "The least value of a function of one or several variables near a starting point, found numerically (SciPy minimize).",
     tool_minimize,
     _schema({"expression": EXPRESSION, "variables": {**NAMES_LIST, "description": "The variables, in the order of start"},
              "start": {**NUMBERS, "description": "Where the search starts, one number a variable"}},
             ["expression", "start"], {"expression": "(x - 1)^2 + (y + 2)^2 + 3", "variables": ["x", "y"], "start": [0, 0]})),
    ("solve_ode", "Solve an initial-value problem y' = f(t, y) numerically and sample it at given times (SciPy solve_ivp).",
     tool_solve_ode,
     _schema({"equations": {"type": ["string", "array"], "items": {"type": "string"},
                            "description": "The right-hand sides: equations[i] is the derivative of unknowns[i]"},
              "unknowns": {**NAMES_LIST, "description": "The unknown functions' names"},
              "variable": {"type": "string", "default": "t", "description": "The independent variable"},
              "initial": {**NUMBERS, "description": "The unknowns' values at start"},
              "start": {"type": "number", "default": 0},
              "times": {**NUMBERS, "description": "Rising times to sample the solution at"}},
             ["equations", "unknowns", "initial", "times"],
             {"equations": ["v", "-x"], "unknowns": ["x", "v"], "initial": [1, 0], "start": 0, "times": [0, 1.5707963267948966, 3.141592653589793]})),
]
BY_NAME = {name: (function, schema) for name, _, function, schema in TOOLS}


def listed_tools():
    return [{"name": name, "description": description, "inputSchema": schema} for name, description, _, schema in TOOLS]


# ---------------------------------------------------------------------------
# Running a call within its bounds


def _compute(name, arguments):
    """The call's structured answer, or a Refused; run in the child."""
    function, _ = BY_NAME[name]
    try:
        return {"ok": function(arguments)}
    except Refused as refused:
        return {"refused": str(refused)}
    except RecursionError:
        return {"refused": "the expression is nested too deeply for SymPy"}
    except MemoryError:
        return {"refused": f"the computation needed more than the {MEMORY_LIMIT >> 20} MiB of memory allowed and was stopped"}
    except (NotImplementedError, sympy.PolynomialError) as error:
        return {"refused": f"SymPy cannot do this: {_said(error) or 'not implemented'}"}
    except ZeroDivisionError:
        return {"refused": "a division by zero"}
    except Exception as error:  # noqa: BLE001: any failure is the caller's answer in words
        return {"refused": f"the computation failed: {_said(error) or type(error).__name__}"}


def _said(error):
    text = " ".join(str(error).split())
    return text[:500]


def _virtual_size():
    try:
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
    except (OSError, ValueError, IndexError):
        return 0


def run_bounded(name, arguments, time_limit):
    """Runs one call in a forked child and answers its result or its
    failure in words; the child is killed when the time is up."""
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child: compute, write, leave
        try:
            os.close(reader)
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)  # the answers' stream is the parent's alone
            if MEMORY_LIMIT:
                limit = _virtual_size() + MEMORY_LIMIT
                try:
                    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
                except (ValueError, OSError):
                    pass
            outcome = _compute(name, arguments)
            try:
                data = json.dumps(outcome, ensure_ascii=False, allow_nan=False).encode()
            except ValueError:
                data = json.dumps({"refused": "the answer holds a number that is not finite"}).encode()
            # Each text was bounded on its own; their TeX and their number
            # (solutions, samples) are bounded here, all together.
            if len(data) > 8 * OUTPUT_LIMIT:
                data = json.dumps({"refused": f"the answer is longer than the {8 * OUTPUT_LIMIT} bytes this tool "
                                   "gives back; ask for less (fewer points, a lower order, a smaller matrix)"}).encode()
            with os.fdopen(writer, "wb") as out:
                out.write(data)
        finally:
            os._exit(0)
    os.close(writer)
    deadline = time.monotonic() + time_limit
    chunks = []
    timed_out = False
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                timed_out = True
                break
            ready, _, _ = select.select([reader], [], [], left)
            if not ready:
                continue
            chunk = os.read(reader, 1 << 16)
            if not chunk:
                break
            chunks.append(chunk)
    finally:
        os.close(reader)
        if timed_out:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        os.waitpid(pid, 0)
    if timed_out:
        return {"refused": f"the computation took longer than {time_limit:g} s and was stopped; try a simpler problem"}
    try:
        return json.loads(b"".join(chunks))
    except ValueError:
        return {
            "refused": f"the computation stopped without an answer; it may have needed more than the "
            f"{MEMORY_LIMIT >> 20} MiB of memory allowed"
        }


def call_tool(params, time_limit):
    if not isinstance(params, dict) or not isinstance(params.get("name"), str):
        raise RpcError(-32602, "tools/call needs params with the tool's name")
    name = params["name"]
    if name not in BY_NAME:
        raise RpcError(-32602, f"no tool named {name}; the tools are {', '.join(BY_NAME)}")
    arguments = params.get("arguments")
    if arguments is None:
        arguments = {}
    outcome = run_bounded(name, arguments, time_limit)
    if "ok" in outcome:
        structured = outcome["ok"]
        return {
            "content": [{"type": "text", "text": json.dumps(structured, ensure_ascii=False)}],
            "structuredContent": structured,
            "isError": False,
        }
    return {"content": [{"type": "text", "text": outcome.get("refused", "the tool failed")}], "isError": True}


# ---------------------------------------------------------------------------
# The protocol


class RpcError(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


def handle(message, time_limit):
    """The answer to one request (None for a notification)."""
    if isinstance(message, list):
        return _error(None, -32600, "one request a line: batches are not taken")
    if not isinstance(message, dict) or message.get("jsonrpc") != "2.0" or not isinstance(message.get("method"), str):
        ident = message.get("id") if isinstance(message, dict) and _good_id(message.get("id")) else None
        return _error(ident, -32600, 'not a JSON-RPC 2.0 request: it needs "jsonrpc": "2.0" and a method')
    if "id" not in message:
        return None  # a notification, such as notifications/initialized
    ident = message["id"]
    if not _good_id(ident):
        return _error(None, -32600, "a request's id is a number or a text")
    params = message.get("params", {})
    try:
        result = answer(message["method"], params, time_limit)
    except RpcError as error:
        return _error(ident, error.code, error.message)
    return {"jsonrpc": "2.0", "id": ident, "result": result}


def _good_id(ident):
    return (isinstance(ident, (int, str)) and not isinstance(ident, bool)) or ident is None


def answer(method, params, time_limit):
    if method == "initialize":
        asked = params.get("protocolVersion") if isinstance(params, dict) else None
        return {
            "protocolVersion": asked if asked in PROTOCOL_VERSIONS else PROTOCOL_VERSIONS[0],
            "capabilities": {"tools": {"listChanged": False}},
            "serverInfo": {"name": SERVER_NAME, "version": SERVER_VERSION},
            "instructions": "Exact answers come from SymPy, numerical ones from SciPy; formulas are written as x^2 + 2x + 1.",
        }
    if method == "ping":
        return {}
    if method == "tools/list":
        return {"tools": listed_tools()}
    if method == "tools/call":
        return call_tool(params, time_limit)
    raise RpcError(-32601, f"no method {method}")


def _error(ident, code, message):
    return {"jsonrpc": "2.0", "id": ident, "error": {"code": code, "message": message}}


def write(message):
    line = json.dumps(message, ensure_ascii=False, separators=(",", ":"), allow_nan=False)
    sys.stdout.buffer.write(line.encode() + b"\n")
    sys.stdout.buffer.flush()


def serve(stream, time_limit):
    while True:
        line = stream.readline(MAX_REQUEST + 1)
        if not line:
            return
        if len(line) > MAX_REQUEST and not line.endswith(b"\n"):
            while line and not line.endswith(b"\n"):  # the rest of the long line
                line = stream.readline(1 << 16)
            write(_error(None, -32600, f"a request longer than {MAX_REQUEST} bytes"))
            continue
        if not line.strip():
            continue
        try:
            message = json.loads(line.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            write(_error(None, -32700, "a line that is not JSON"))
            continue
        reply = handle(message, time_limit)
        if reply is not None:
            write(reply)


def main(argv):
    global MEMORY_LIMIT, OUTPUT_LIMIT
    time_limit = TIME_LIMIT
    # Bounds may be lowered for tests: --time-limit SECONDS, --memory-limit MIB, --output-limit CHARACTERS.
    options = iter(argv)
    for option in options:
        value = next(options, None)
        if option == "--time-limit" and value is not None:
            time_limit = float(value)
        elif option == "--memory-limit" and value is not None:
            MEMORY_LIMIT = int(value) << 20
        elif option == "--output-limit" and value is not None:
            OUTPUT_LIMIT = int(value)
        else:
            print(f"usage: server.py [--time-limit S] [--memory-limit MIB] [--output-limit N]; not {option}", file=sys.stderr)
            return 2
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    # SymPy loads much of itself on first use; loaded once here, before any
    # call's child is forked, that time is not counted against each call.
    _compute("factor", {"expression": "x^2 - 1"})
    serve(sys.stdin.buffer, time_limit)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
