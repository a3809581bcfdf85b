/-
Proof-steps mode: `quorvane-steps FILE` runs Lean's front end on FILE with the
search path that `lake env` set (LEAN_PATH), walks the info trees for the
tactic steps and prints one document:

  {"steps": [...], "messages": [...], "declarations": [], "computations": [],
   "lemmas": [], "details": [], "millis": 0}

Each step carries where it stands (lines from 0, columns in characters from
0), its tactic text, its kind (the last part of its syntax kind, such as
"byTactic", "tacticSeq" or "exact"), the goals before and after it, the step
it stands in ("parent", its position in "steps") and the constants its proof
term uses. Each message carries its lines, columns, severity ("error",
"warning" or "information") and text. A file that does not parse, uses
`sorry` or imports what is missing still gives a document: Lean's messages
say so. A file that cannot be read, or is not UTF-8, ends the run with status
1 and a line on standard error.

Written for Lean v4.35.0, the pinned release; each Lean call was checked
against Lean 4's public sources of that era (where `ContextInfo.runMetaM`
answers in `EIO Exception` and `importModules` takes `loadExts`):
`Lean.Parser.mkInputContext`, `Lean.Parser.parseHeader`,
`Lean.Elab.processHeader`, `Lean.Elab.Command.mkState`,
`Lean.Elab.IO.processCommands` (Frontend.lean), the `InfoTree`, `Info`,
`TacticInfo` and `PartialContextInfo` types (InfoTree/Types.lean),
`PartialContextInfo.mergeIntoOuter?` and `ContextInfo.runMetaM`
(InfoTree/Main.lean, answering in `EIO Exception`), `Meta.ppExpr`,
`Meta.isProp`, `MetavarContext.getExprAssignmentCore?`,
`Expr.getUsedConstants`, `MessageLog.reportedPlusUnreported`, `MessageData.toString`,
`Syntax.getPos?`, `Syntax.getTailPos?`, `Syntax.getSubstring?`,
`FileMap.toPosition`, `Lean.initSearchPath`, `Lean.findSysroot` and
`Lean.enableInitializersExecution`.
-/
import Lean
import Quorvane.Json

namespace Quorvane.Steps

open Lean Elab Meta
open Quorvane.Out

/-! ## Lean's text as TeX

The program shows goals and hypotheses as formulas. Lean's own notation is
turned into TeX symbol by symbol; names longer than one letter are set
upright. It does not try to know every notation: what it does not know is
kept as Lean printed it. -/

def texSymbols : List (Char × String) :=
  [('∀', "\\forall "), ('∃', "\\exists "), ('→', "\\to "), ('↔', "\\iff "),
   ('∧', "\\land "), ('∨', "\\lor "), ('¬', "\\neg "), ('≤', "\\le "),
   ('≥', "\\ge "), ('≠', "\\ne "), ('∈', "\\in "), ('∉', "\\notin "),
   ('⊆', "\\subseteq "), ('⊂', "\\subset "), ('∩', "\\cap "), ('∪', "\\cup "),
   ('∅', "\\emptyset "), ('×', "\\times "), ('•', "\\cdot "), ('∘', "\\circ "),
   ('∣', "\\mid "), ('⁻', "^{-}"), ('√', "\\sqrt "), ('∑', "\\sum "),
   ('∏', "\\prod "), ('∫', "\\int "), ('∞', "\\infty "), ('≃', "\\simeq "),
   ('≅', "\\cong "), ('↑', "\\uparrow "), ('⟨', "\\langle "), ('⟩', "\\rangle "),
   ('ℕ', "\\mathbb{N}"), ('ℤ', "\\mathbb{Z}"), ('ℚ', "\\mathbb{Q}"),
   ('ℝ', "\\mathbb{R}"), ('ℂ', "\\mathbb{C}"), ('✝', "^{\\dagger}"),
   ('α', "\\alpha "), ('β', "\\beta "), ('γ', "\\gamma "), ('δ', "\\delta "),
   ('ε', "\\varepsilon "), ('θ', "\\theta "), ('λ', "\\lambda "), ('μ', "\\mu "),
   ('π', "\\pi "), ('σ', "\\sigma "), ('τ', "\\tau "), ('φ', "\\varphi "),
   ('ω', "\\omega "), ('{', "\\{"), ('}', "\\}"), ('#', "\\#"), ('%', "\\%"),
   ('&', "\\&"), ('$', "\\$"), ('_', "\\_"), ('\\', "\\backslash ")]

def isNameChar (c : Char) : Bool := c.isAlphanum || c == '_' || c == '\'' || c == '.'

/-- A name as TeX: one letter stays italic, a longer name is set upright. -/
def texName (name : String) : String :=
  if name.length ≤ 1 then name
  else
    let escaped := name.foldl (fun out c => if c == '_' then out ++ "\\_" else out.push c) ""
    s!"\\mathrm\{{escaped}}"

def tex (text : String) : String := Id.run do
  let mut out := ""
  let mut name := ""
  for c in text.toList do
    if isNameChar c && (c.isAlpha || !name.isEmpty) then
      name := name.push c
      continue
    out := out ++ texName name
    name := ""
    match List.lookup c texSymbols with
    | some symbol => out := out ++ symbol
    | none =>
      -- Subscript digits ₀ to ₉.
      if 0x2080 ≤ c.toNat && c.toNat ≤ 0x2089 then out := out ++ s!"_\{{c.toNat - 0x2080}}"
      else out := out.push c
  return out ++ texName name

/-! ## Goals -/

/-- A hypothesis name as the goal view shows it: an inaccessible name with ✝. -/
def shownName (n : Name) : String :=
  if n.hasMacroScopes then toString n.eraseMacroScopes ++ "✝" else toString n

structure Hyp where
  names : Array String
  type : String
  isProp : Bool
  hasValue : Bool

def Hyp.toJson (h : Hyp) : Json :=
  obj [("names", arr (h.names.map str)), ("namesTeX", str (tex (" ".intercalate h.names.toList))),
       ("type", str h.type), ("typeTeX", str (tex h.type)), ("isProp", bool h.isProp)]

/-- One goal: its case, its hypotheses (neighbours of one type share an entry,
as in Lean's goal view) and its target. -/
def goalJson (goal : MVarId) : MetaM Json := do
  let decl ← goal.getDecl
  withLCtx decl.lctx decl.localInstances do
    let mut hyps : Array Hyp := #[]
    for ld in decl.lctx do
      if ld.isImplementationDetail then continue
      let type ← instantiateMVars ld.type
      let mut text := toString (← ppExpr type)
      let value? := ld.value?
      if let some value := value? then
        text := text ++ " := " ++ toString (← ppExpr (← instantiateMVars value))
      let prop ← tryCatch (isProp type) fun _ => pure false
      let name := shownName ld.userName
      match hyps.back? with
      | some last =>
        if !last.hasValue && value?.isNone && last.type == text then
          hyps := hyps.pop.push { last with names := last.names.push name }
        else
          hyps := hyps.push { names := #[name], type := text, isProp := prop, hasValue := value?.isSome }
      | none =>
        hyps := hyps.push { names := #[name], type := text, isProp := prop, hasValue := value?.isSome }
    let target := toString (← ppExpr (← instantiateMVars decl.type))
    let caseName := if decl.userName.isAnonymous then none else some (shownName decl.userName)
    return obj [("case?", optStr caseName), ("hyps", arr (hyps.map Hyp.toJson)),
                ("target", str target), ("targetTeX", str (tex target))]

/-- Runs `x` where an info tree node was elaborated, as Lean's goal view does. -/
def runMeta (ctx : ContextInfo) (x : MetaM α) : IO α := do
  match ← (ctx.runMetaM {} x).toBaseIO with
  | .ok value => return value
  | .error e => throw <| IO.userError (← e.toMessageData.toString)

/-! ## Steps -/

/-- A tactic node of the info trees, with the context it was elaborated in and
the position in the document of the step it stands in. -/
structure Found where
  info : TacticInfo
  ctx : ContextInfo
  parent : Option Nat

/-- Whether the syntax was written in the file (not made by a macro). -/
def written (stx : Syntax) : Bool :=
  stx.getPos?.isSome && (match stx.getHeadInfo with
    | .original .. => true
    | _ => false)

/-- The tactic nodes of a tree in the order of the tree, outer steps before the
steps inside them. -/
partial def collect (tree : InfoTree) (ctx? : Option ContextInfo) (parent : Option Nat)
    (found : Array Found) : Array Found :=
  match tree with
  | .context outer t => collect t (outer.mergeIntoOuter? ctx?) parent found
  | .node info children =>
    let (found, inner) :=
      match info, ctx? with
      | .ofTacticInfo ti, some ctx =>
        if written ti.stx then (found.push { info := ti, ctx, parent }, some found.size)
        else (found, parent)
      | _, _ => (found, parent)
    children.toList.foldl (fun found child => collect child ctx? inner found) found
  | .hole _ => found

def kindName (stx : Syntax) : String :=
  match stx.getKind with
  | .str _ last => last
  | other => toString other

/-- The constants the step's proof term uses, as the goals' assignments after
the step show them. -/
def usedConstants (ti : TacticInfo) : Array String := Id.run do
  let mut seen : NameSet := {}
  let mut used : Array String := #[]
  for goal in ti.goalsBefore do
    if let some proof := ti.mctxAfter.getExprAssignmentCore? goal then
      for name in proof.getUsedConstants do
        unless name.isInternal || seen.contains name do
          seen := seen.insert name
          used := used.push (toString name)
  return used

def stepJson (found : Found) : IO Json := do
  let ti := found.info
  let map := found.ctx.fileMap
  let start := map.toPosition (ti.stx.getPos?.getD 0)
  let stop := map.toPosition (ti.stx.getTailPos?.getD (ti.stx.getPos?.getD 0))
  let text := (ti.stx.getSubstring? (withLeading := false) (withTrailing := false)).map (·.toString)
    |>.getD (toString ti.stx.prettyPrint)
  let before ← runMeta { found.ctx with mctx := ti.mctxBefore } (ti.goalsBefore.mapM goalJson)
  let after ← runMeta { found.ctx with mctx := ti.mctxAfter } (ti.goalsAfter.mapM goalJson)
  let parent := match found.parent with
    | some p => nat p
    | none => Json.null
  return obj [
    ("line", nat (start.line - 1)), ("col", nat start.column),
    ("endLine", nat (stop.line - 1)), ("endCol", nat stop.column),
    ("tactic", str text), ("kind", str (kindName ti.stx)),
    ("goalsBefore", arr before.toArray), ("goalsAfter", arr after.toArray),
    ("parent", parent),
    ("uses", arr ((usedConstants ti).map str)), ("chain", arr #[]), ("how", Json.null)]

/-! ## Messages -/

def severityName : MessageSeverity → String
  | .information => "information"
  | .warning => "warning"
  | .error => "error"

def messageJson (msg : Message) : IO Json := do
  let stop := msg.endPos.getD msg.pos
  return obj [
    ("line", nat (msg.pos.line - 1)), ("col", nat msg.pos.column),
    ("endLine", nat (stop.line - 1)), ("endCol", nat stop.column),
    ("severity", str (severityName msg.severity)), ("text", str (← msg.data.toString))]

/-! ## The run -/

/-- The document of a Lean text, `fileName` naming it in Lean's messages. -/
def document (input : String) (fileName : String) : IO Json := do
  initSearchPath (← findSysroot)
  unsafe enableInitializersExecution
  let inputCtx := Parser.mkInputContext input fileName
  let (header, parserState, headerMessages) ← Parser.parseHeader inputCtx
  -- A missing import is not thrown: it becomes an error message at the header.
  let (env, headerMessages) ← processHeader header {} headerMessages inputCtx
  let commandState := { Command.mkState env {} {} with infoState.enabled := true }
  let done ← Lean.Elab.IO.processCommands inputCtx parserState commandState
  let state := done.commandState
  let mut found : Array Found := #[]
  for tree in state.infoState.trees.toList do
    found := collect tree none none found
  let steps ← found.mapM stepJson
  let messages := (headerMessages.reportedPlusUnreported ++ state.messages.reportedPlusUnreported).toList
  let messages ← (messages.filter (!·.isSilent)).mapM messageJson
  return obj [("steps", arr steps), ("messages", arr messages.toArray),
              ("declarations", arr #[]), ("computations", arr #[]), ("lemmas", arr #[]),
              ("details", arr #[]), ("millis", nat 0)]

/-- Reads FILE as UTF-8 text; the error says what kept it from being read. -/
def readText (path : String) : IO (Except String String) := do
  match ← (IO.FS.readBinFile path).toBaseIO with
  | .error e => return .error s!"cannot read {path}: {e}"
  | .ok bytes =>
    match String.fromUTF8? bytes with
    | some text => return .ok text
    | none => return .error s!"{path} is not UTF-8 text"

def run (path : String) : IO UInt32 := do
  match ← readText path with
  | .error why => fail why
  | .ok text =>
    match ← (document text path).toBaseIO with
    | .ok doc =>
      printLine doc
      return 0
    | .error e => fail s!"Lean could not read {path}: {e}"

end Quorvane.Steps
