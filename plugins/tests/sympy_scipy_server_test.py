"""The shipped SymPy and SciPy tool program, run as its own program and
spoken to over its standard streams the way the program's tool client
speaks: line-framed JSON-RPC 2.0.

The server is named by SYMPY_SCIPY_SERVER (CTest sets it). Answers are
compared with values known independently of SymPy and SciPy: closed forms,
textbook roots and eigenvalues. SciPy's tools are tested where SciPy can be
imported; elsewhere they must refuse in words, and that is tested instead.
"""

import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

import sympy

SERVER = os.environ.get("SYMPY_SCIPY_SERVER") or os.path.join(
    os.path.dirname(__file__), "..", "..", "resources", "plugins", "sympy-scipy", "server.py"
)

try:
    import scipy  # noqa: F401
    import scipy.integrate  # noqa: F401
    import scipy.optimize  # noqa: F401

    HAVE_SCIPY = True
except ImportError:
    HAVE_SCIPY = False
NO_SCIPY = "SciPy cannot be imported by this Python (Debian's python3-scipy does not install beside the build's Boost here)"


class Server:
    """One running server; `ask` sends a line and reads the next line."""

    def __init__(self, *options, cwd=None):
        self.process = subprocess.Popen(
            [sys.executable, "-B", SERVER, *options],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            cwd=cwd,
        )
        self.last_id = 0

    def send_line(self, text):
        self.process.stdin.write(text.encode() + b"\n")
        self.process.stdin.flush()

    def read(self):
        line = self.process.stdout.readline()
        if not line:
            raise AssertionError("the server ended without an answer")
        return json.loads(line)

    def request(self, method, params=None):
        self.last_id += 1
        message = {"jsonrpc": "2.0", "id": self.last_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send_line(json.dumps(message))
        answer = self.read()
        assert answer.get("id") == self.last_id, answer
        return answer

    def call(self, tool, arguments):
        answer = self.request("tools/call", {"name": tool, "arguments": arguments})
        assert "result" in answer, answer
        return answer["result"]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()


def structured(test, result):
    test.assertFalse(result.get("isError"), result["content"][0]["text"] if result.get("content") else result)
    # The text is the structured answer again, for clients that read text only.
    test.assertEqual(json.loads(result["content"][0]["text"]), result["structuredContent"])
    return result["structuredContent"]


def refusal(test, result):
    test.assertTrue(result.get("isError"), result)
    return result["content"][0]["text"]


def same(answer_text, expected):
    """SymPy's text form of an answer equals `expected` as mathematics."""
    namespace = {name: getattr(sympy, name) for name in ("sin", "cos", "exp", "sqrt", "pi", "oo", "I", "O", "E", "log")}
    got = sympy.sympify(answer_text, locals=namespace)
    return got == expected or sympy.simplify(got - expected) == 0


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.server.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                          "clientInfo": {"name": "quorvane", "version": "0.1.0"}})
        cls.server.send_line(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}))

    @classmethod
    def tearDownClass(cls):
        cls.server.close()


class Protocol(ServerTest):
    def test_initialize_names_the_server_and_offers_tools(self):
        answer = self.server.request("initialize", {"protocolVersion": "2025-06-18"})["result"]
        self.assertEqual(answer["protocolVersion"], "2025-06-18")
        self.assertEqual(answer["serverInfo"]["name"], "sympy-scipy")
        self.assertIn("tools", answer["capabilities"])
        # An unknown version is answered with the server's own.
        self.assertEqual(self.server.request("initialize", {"protocolVersion": "1999-01-01"})["result"]["protocolVersion"],
                         "2025-06-18")

    def test_faulty_messages_get_json_rpc_errors_and_the_server_goes_on(self):
        cases = [
            ("not JSON", "{\"jsonrpc\": \"2.0\", \"id\": 9, \"method\": ", None, -32700),
            ("not UTF-8", b"\xff\xfe".decode("latin-1"), None, -32700),
            ("a batch", json.dumps([{"jsonrpc": "2.0", "id": 9, "method": "ping"}]), None, -32600),
            ("no version", json.dumps({"id": 9, "method": "ping"}), 9, -32600),
            ("a number", "7", None, -32600),
            ("an unknown method", json.dumps({"jsonrpc": "2.0", "id": 9, "method": "resources/list"}), 9, -32601),
            ("an unknown tool", json.dumps({"jsonrpc": "2.0", "id": "t", "method": "tools/call",
                                            "params": {"name": "rm", "arguments": {}}}), "t", -32602),
            ("a call without a name", json.dumps({"jsonrpc": "2.0", "id": 9, "method": "tools/call", "params": {}}), 9, -32602),
        ]
        for what, line, ident, code in cases:
            with self.subTest(what):
                self.server.send_line(line)
                answer = self.server.read()
                self.assertEqual(answer["jsonrpc"], "2.0")
                self.assertEqual(answer["id"], ident)
                self.assertEqual(answer["error"]["code"], code)
                self.assertIsInstance(answer["error"]["message"], str)
        # A notification is never answered: the next line is the ping's.
        self.server.send_line(json.dumps({"jsonrpc": "2.0", "method": "notifications/cancelled"}))
        self.assertEqual(self.server.request("ping")["result"], {})

    def test_every_listed_tool_runs_its_own_example(self):
        tools = self.server.request("tools/list", {})["result"]["tools"]
        self.assertEqual(
            {tool["name"] for tool in tools},
            {"simplify", "solve", "differentiate", "integrate", "limit", "series", "factor", "eigenvalues",
             "integrate_numeric", "find_root", "minimize", "solve_ode"},
        )
        numeric = {"integrate_numeric", "find_root", "minimize", "solve_ode"}
        for tool in tools:
            with self.subTest(tool["name"]):
                schema = tool["inputSchema"]
                self.assertEqual(schema["type"], "object")
                self.assertTrue(tool["description"])
                example = schema["examples"][0]
                self.assertLessEqual(set(example), set(schema["properties"]))
                self.assertLessEqual(set(schema["required"]), set(example))
                result = self.server.call(tool["name"], example)
                if tool["name"] in numeric and not HAVE_SCIPY:
                    self.assertIn("SciPy is not installed", refusal(self, result))
                else:
                    self.assertTrue(structured(self, result)["claim"])


class ExactTools(ServerTest):
    def test_answers_match_known_values(self):
        x, y = sympy.symbols("x y")
        cases = [
            ("simplify", {"expression": "sin(x)^2 + cos(x)^2"}, sympy.Integer(1)),
            ("simplify", {"expression": "(x^2 - 1)/(x - 1)"}, x + 1),
            ("differentiate", {"expression": "x^3 sin x"}, 3 * x**2 * sympy.sin(x) + x**3 * sympy.cos(x)),
            ("differentiate", {"expression": "exp(2y) + x", "variable": "y", "order": 3}, 8 * sympy.exp(2 * y)),
            ("integrate", {"expression": "2x"}, x**2),
            ("integrate", {"expression": "x exp(-x)", "lower": 0, "upper": "oo"}, sympy.Integer(1)),
            ("integrate", {"expression": "1/(1 + x^2)", "lower": 0, "upper": 1}, sympy.pi / 4),
            ("limit", {"expression": "sin(x)/x", "point": 0}, sympy.Integer(1)),
            ("limit", {"expression": "(1 + 1/x)^x", "point": "oo"}, sympy.E),
            ("limit", {"expression": "1/x", "point": 0, "direction": "-"}, -sympy.oo),
            ("series", {"expression": "exp(x)", "order": 4},
             1 + x + x**2 / 2 + x**3 / 6 + sympy.O(x**4)),
            ("series", {"expression": "1/(1 - x)", "point": 0, "order": 3}, 1 + x + x**2 + sympy.O(x**3)),
            ("factor", {"expression": "x^4 - 1"}, (x - 1) * (x + 1) * (x**2 + 1)),
        ]
        for tool, arguments, expected in cases:
            with self.subTest(tool=tool, arguments=arguments):
                answer = structured(self, self.server.call(tool, arguments))
                self.assertTrue(answer["exact"])
                self.assertTrue(same(answer["answer"], expected), f"{answer['answer']} is not {expected}")
                self.assertTrue(answer["tex"])

    def test_series_keeps_its_order_term(self):
        answer = structured(self, self.server.call("series", {"expression": "sin x", "order": 6}))
        self.assertEqual(answer["answer"], "x - x**3/6 + x**5/120 + O(x**6)")

    def test_solve_answers_every_solution(self):
        cases = [
            ({"equations": "x^2 = 4"}, [{"x": "-2"}, {"x": "2"}]),
            ({"equations": ["x + y = 3", "x - y = 1"]}, [{"x": "2", "y": "1"}]),
            ({"equations": "x^2 + 1", "variables": ["x"]}, [{"x": "-I"}, {"x": "I"}]),
            ({"equations": "x = x + 1"}, []),
        ]
        for arguments, solutions in cases:
            with self.subTest(arguments):
                answer = structured(self, self.server.call("solve", arguments))
                self.assertEqual(sorted(answer["solutions"], key=json.dumps), solutions)

    def test_factor_a_whole_number_into_primes(self):
        for number, primes, text in [(360, {"2": 3, "3": 2, "5": 1}, "2**3*3**2*5"),
                                     (-91, {"7": 1, "13": 1}, "-(7*13)"), (97, {"97": 1}, "97")]:
            with self.subTest(number):
                answer = structured(self, self.server.call("factor", {"expression": str(number)}))
                self.assertEqual(answer["primes"], primes)
                self.assertEqual(answer["answer"], text)

    def test_eigenvalues_with_their_multiplicities(self):
        cases = [
            ([[2, 1], [1, 2]], {"1": 1, "3": 1}),
            ([[1, 1], [0, 1]], {"1": 2}),
            ([[0, -1], [1, 0]], {"-I": 1, "I": 1}),
            ([["a", 0], [0, "a"]], {"a": 2}),
            ([[2, 0, 0], [0, 3, 4], [0, 4, 9]], {"1": 1, "2": 1, "11": 1}),
        ]
        for matrix, expected in cases:
            with self.subTest(matrix):
                answer = structured(self, self.server.call("eigenvalues", {"matrix": matrix}))
                self.assertEqual({e["value"]: e["multiplicity"] for e in answer["eigenvalues"]}, expected)


class Refusals(ServerTest):
    def test_expressions_that_reach_for_python_are_refused_without_running(self):
        with tempfile.TemporaryDirectory() as folder:
            mark = os.path.join(folder, "ran")
            hostile = [
                f"__import__('os').system('touch {mark}')",
                f"open('{mark}', 'w')",
                "x.__class__.__bases__",
                "().__class__.__base__.__subclasses__()",
                "(lambda: 1)()",
                "[c for c in ()]",
                "sin.__globals__",
                "exp(x)[0]",
                "Symbol('__builtins__')",
                "Function('eval')('1')",
                "x if 1 else y",
                "'text'",
                "sin(x, key=1)",
            ]
            for text in hostile:
                with self.subTest(text):
                    said = refusal(self, self.server.call("simplify", {"expression": text}))
                    self.assertNotIn("Traceback", said)
                    self.assertFalse(os.path.exists(mark))

    def test_bad_arguments_are_refused_in_words(self):
        cases = [
            ("simplify", {}, "the argument expression is missing"),
            ("simplify", {"expression": "x", "extra": 1}, "unknown argument extra"),
            ("simplify", {"expression": ""}, "the expression is empty"),
            ("simplify", {"expression": "x +* 2"}, "is not a formula"),
            ("simplify", {"expression": "x == 2"}, "a single ="),
            ("simplify", {"expression": "sin"}, "sin is a function"),
            ("simplify", {"expression": ["x"]}, "must be a text"),
            ("simplify", {"expression": "x" * 10_001}, "too long"),
            ("simplify", [1], "must be a JSON object"),
            ("differentiate", {"expression": "x y"}, "name the variable: the expression has x, y"),
            ("differentiate", {"expression": "x", "order": 0}, "order must be a whole number from 1 to 100"),
            ("differentiate", {"expression": "x", "variable": "pi"}, "pi is a name of SymPy's"),
            ("differentiate", {"expression": "x", "variable": "a b"}, "must be a plain name"),
            ("integrate", {"expression": "x", "lower": 0}, "give both bounds"),
            ("integrate", {"expression": "x^x", "lower": 0, "upper": 1}, "no closed form"),
            ("limit", {"expression": "x", "point": 0, "direction": "up"}, "direction must be"),
            ("eigenvalues", {"matrix": [[1, 2]]}, "must be square"),
            ("eigenvalues", {"matrix": "[[1]]"}, "a list of rows"),
            ("solve", {"equations": "2 = 2 + 0*y", "variables": ["y", "y"]}, "names a variable twice"),
        ]
        for tool, arguments, words in cases:
            with self.subTest(tool=tool, arguments=str(arguments)[:60]):
                self.assertIn(words, refusal(self, self.server.call(tool, arguments)))


class Bounds(unittest.TestCase):
    def test_a_huge_power_hits_the_time_bound_and_the_server_goes_on(self):
        server = Server("--time-limit", "2")
        try:
            said = refusal(self, server.call("simplify", {"expression": "9^(9^9)"}))
            self.assertEqual(said, "the computation took longer than 2 s and was stopped; try a simpler problem")
            self.assertEqual(server.request("ping")["result"], {})
            self.assertEqual(structured(self, server.call("factor", {"expression": "12"}))["answer"], "2**2*3")
        finally:
            server.close()

    def test_a_long_answer_is_refused_not_cut(self):
        server = Server("--output-limit", "200")
        try:
            said = refusal(self, server.call("series", {"expression": "tan(x)", "order": 30}))
            self.assertRegex(said, r"^the answer has \d+ characters, more than the 200 this tool gives back")
        finally:
            server.close()

    def test_a_computation_that_wants_too_much_memory_is_stopped(self):
        server = Server("--memory-limit", "64", "--time-limit", "20")
        try:
            said = refusal(self, server.call("simplify", {"expression": "2^(2^34)"}))
            self.assertIn("64 MiB of memory", said)
        finally:
            server.close()


class NumericTools(ServerTest):
    @unittest.skipUnless(HAVE_SCIPY, NO_SCIPY)
    def test_answers_match_known_values(self):
        integral = structured(self, self.server.call(
            "integrate_numeric", {"expression": "exp(-x^2)", "lower": "-oo", "upper": "oo"}))
        self.assertAlmostEqual(integral["value"], math.sqrt(math.pi), places=10)
        self.assertLess(integral["error_estimate"], 1e-6)
        self.assertFalse(integral["exact"])

        root = structured(self, self.server.call("find_root", {"expression": "cos(x) = x", "lower": 0, "upper": 1}))
        self.assertAlmostEqual(root["root"], 0.7390851332151607, places=12)

        least = structured(self, self.server.call(
            "minimize", {"expression": "(x - 1)^2 + (y + 2)^2 + 3", "variables": ["x", "y"], "start": [0, 0]}))
        self.assertAlmostEqual(least["point"]["x"], 1, places=5)
        self.assertAlmostEqual(least["point"]["y"], -2, places=5)
        self.assertAlmostEqual(least["minimum"], 3, places=8)

        times = [0, 0.5, 1, 2]
        ode = structured(self, self.server.call(
            "solve_ode", {"equations": ["v", "-x"], "unknowns": ["x", "v"], "initial": [1, 0], "times": times}))
        for sample, t in zip(ode["samples"], times):
            self.assertAlmostEqual(sample["t"], t)
            self.assertAlmostEqual(sample["x"], math.cos(t), places=7)
            self.assertAlmostEqual(sample["v"], -math.sin(t), places=7)

    @unittest.skipUnless(HAVE_SCIPY, NO_SCIPY)
    def test_problems_without_an_answer_are_refused_in_words(self):
        cases = [
            ("find_root", {"expression": "x^2 + 1", "lower": -1, "upper": 1}, "the same sign at both ends"),
            ("find_root", {"expression": "x", "lower": 1, "upper": 0}, "lower below upper"),
            ("integrate_numeric", {"expression": "x y", "lower": 0, "upper": 1, "variable": "x"},
             "unknowns without a value: y"),
            ("minimize", {"expression": "x^2 + y^2", "variables": ["x", "y"], "start": [1]}, "must hold 2 numbers"),
            ("solve_ode", {"equations": ["-y"], "unknowns": ["y"], "initial": [1], "times": [2, 1]}, "times must rise"),
        ]
        for tool, arguments, words in cases:
            with self.subTest(tool=tool, arguments=arguments):
                self.assertIn(words, refusal(self, self.server.call(tool, arguments)))

    @unittest.skipIf(HAVE_SCIPY, "SciPy is here: its tools answer")
    def test_without_scipy_its_tools_say_how_to_get_it(self):
        for tool, arguments in [
            ("integrate_numeric", {"expression": "x", "lower": 0, "upper": 1}),
            ("find_root", {"expression": "x", "lower": -1, "upper": 1}),
            ("minimize", {"expression": "x^2", "start": [1]}),
            ("solve_ode", {"equations": ["-y"], "unknowns": ["y"], "initial": [1], "times": [1]}),
        ]:
            with self.subTest(tool):
                self.assertEqual(refusal(self, self.server.call(tool, arguments)),
                                 "SciPy is not installed in this plug-in's Python: choose Set up Python on its card")


if __name__ == "__main__":
    if not HAVE_SCIPY:
        print(f"SciPy's own tools are tested only for their refusal: {NO_SCIPY}.", file=sys.stderr)
    unittest.main(verbosity=2)
