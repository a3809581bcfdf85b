/-
What both modes of the reader tool write: compact JSON built from Lean's own
`Json` value, one value per line, and the one-line explanation on standard
error that goes with a failure status.

Written for Lean v4.35.0; checked against Lean 4's `Lean.Data.Json` of that era (`Json.mkObj`, `Json.arr`,
`Json.str`, `Json.bool`, `Json.null`, `Json.compress`, `toJson` of `Nat`).
-/
import Lean.Data.Json

namespace Quorvane.Out

open Lean

/-- An object with these members. Lean keeps an object's members ordered by
name; the program reads members by name, so the order does not matter. -/
def obj (members : List (String × Json)) : Json := Json.mkObj members

def str (text : String) : Json := Json.str text

def nat (n : Nat) : Json := toJson n

def bool (b : Bool) : Json := Json.bool b

def arr (items : Array Json) : Json := Json.arr items

/-- A text, or JSON null when there is none. -/
def optStr : Option String → Json
  | some text => Json.str text
  | none => Json.null

/-- Writes `value` as one compact line (`Json.compress` escapes quotes,
backslashes and control characters and leaves other characters as they are). -/
def writeLine (to : IO.FS.Stream) (value : Json) : IO Unit := do
  to.putStrLn value.compress
  to.flush

/-- Prints `value` as one compact line on standard output. -/
def printLine (value : Json) : IO Unit := do
  writeLine (← IO.getStdout) value

/-- Explains a failure in one line on standard error; answers the status the
run ends with. -/
def fail (text : String) : IO UInt32 := do
  let err ← IO.getStderr
  err.putStrLn s!"quorvane-steps: {text}"
  err.flush
  return 1

end Quorvane.Out
