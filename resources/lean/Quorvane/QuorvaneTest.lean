/-
The reader tool's own check, built by `lake test`: each file in QuorvaneTest/
is read into its document by the tool's proof-steps mode, and what its
.expected.json pins down is compared: for "steps", each step that is not a
block or a sequence with its tactic, line and the targets of its goals before
and after; for "messages", each message's line and severity. Building this
module fails at the first difference.

Written for Lean v4.35.0; the calls were checked against Lean 4's `Lean.Data.Json` of that era (`Json.parse`,
`getObjVal?`, `getObjValD`, `getArr?`, `getStr?`, `compress`).
-/
import Quorvane.Steps

namespace QuorvaneTest

open Lean

def arrayOf (value : Json) : Array Json := value.getArr?.toOption.getD #[]

def textOf (value : Json) : String := value.getStr?.toOption.getD ""

/-- Steps that only hold other steps: `by` blocks, sequences and `·`. -/
def holdsSteps (step : Json) : Bool :=
  let kind := textOf (step.getObjValD "kind")
  kind == "byTactic" || kind.startsWith "tacticSeq" || kind == "cdot" || kind == "paren" ||
    kind == "null" || (textOf (step.getObjValD "tactic")).startsWith "·"

def targets (goals : Json) : Json := Json.arr ((arrayOf goals).map (·.getObjValD "target"))

/-- What the expected files pin down of a document. -/
def pinned (doc : Json) : Json :=
  let steps := (arrayOf (doc.getObjValD "steps")).filter (!holdsSteps ·)
  let messages := arrayOf (doc.getObjValD "messages")
  Json.mkObj [
    ("steps", Json.arr (steps.map fun s => Json.mkObj [
      ("tactic", s.getObjValD "tactic"), ("line", s.getObjValD "line"),
      ("before", targets (s.getObjValD "goalsBefore")), ("after", targets (s.getObjValD "goalsAfter"))])),
    ("messages", Json.arr (messages.map fun m => Json.mkObj [
      ("line", m.getObjValD "line"), ("severity", m.getObjValD "severity")]))]

def check (name : String) : IO Unit := do
  let file := s!"QuorvaneTest/{name}.lean"
  let got := pinned (← Quorvane.Steps.document (← IO.FS.readFile file) file)
  let want ← IO.ofExcept (Json.parse (← IO.FS.readFile s!"QuorvaneTest/{name}.expected.json"))
  for key in ["steps", "messages"] do
    if let .ok expected := want.getObjVal? key then
      let actual := got.getObjValD key
      unless actual == expected do
        throw <| IO.userError s!"{file}: {key} are {actual.compress}, expected {expected.compress}"

#eval check "Logic"
#eval check "Broken"

end QuorvaneTest
