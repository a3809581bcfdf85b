/-
Index mode: `quorvane-steps --index FILE ROOT` imports the module ROOT (with
the search path `lake env` set), writes FILE whole and prints
{"declarations": n}.

FILE holds one compact JSON object per line. The first line is the head
{"v":3}; every other line is one declaration:
  "n" its full name, "k" its kind ("theorem", "def", "axiom", "opaque",
  "inductive", "structure", "class", "constructor", "quot"), "m" the module
  that declares it, "d" its docstring when it has one, and "a" the
  declarations it is filed under: a theorem `X.foo` whose namespace `X` is a
  declaration that is not itself a theorem is a property of `X`
  ([["X","p"]]).
Declarations that Lean makes for itself (names with a part beginning with
"_", recursors, `noConfusion`, `match_` and `proof_` helpers, equation
lemmas) and those of Lean's own programming interface (modules under `Lean`
and `Lake`) are left out. Lines come in the order of the modules' import and,
within one module, of the names.

The tool writes nothing but FILE, and FILE only once the import has worked.

Written for Lean v4.35.0, the pinned release; each Lean call was checked
against Lean 4's public sources of that era:
`Lean.importModules` (with `loadExts := true`, after
`enableInitializersExecution`), `Environment.constants` with `SMap.fold`,
`Environment.getModuleIdxFor?`, `Environment.allImportedModuleNames`,
`ModuleIdx.toNat`, `ConstantInfo`'s constructors, `isAuxRecursor`,
`isNoConfusion`, `isStructure`, `isClass`, `Name.isInternal`,
`Lean.findDocString?`, `Lean.initSearchPath` and `Lean.findSysroot`.
-/
import Lean
import Quorvane.Json

namespace Quorvane.Index

open Lean
open Quorvane.Out

/-- The version of the index file's format. -/
def version : Nat := 3

def kindOf (env : Environment) (name : Name) : ConstantInfo → String
  | .axiomInfo _ => "axiom"
  | .defnInfo _ => "def"
  | .thmInfo _ => "theorem"
  | .opaqueInfo _ => "opaque"
  | .quotInfo _ => "quot"
  | .inductInfo _ => if isClass env name then "class" else if isStructure env name then "structure" else "inductive"
  | .ctorInfo _ => "constructor"
  | .recInfo _ => "recursor"

/-- Whether Lean made the declaration for itself. -/
def madeByLean (env : Environment) (name : Name) (info : ConstantInfo) : Bool :=
  name.isInternal || isAuxRecursor env name || isNoConfusion env name ||
  (match info with | .recInfo _ => true | _ => false) ||
  (match name with
   | .str _ last => last.startsWith "match_" || last.startsWith "proof_" || last.startsWith "eq_"
   | _ => false)

/-- Modules of Lean's own programming interface, not of mathematics. -/
def leftOutModule (module : Name) : Bool :=
  (`Lean).isPrefixOf module || (`Lake).isPrefixOf module

/-- The declarations this one is filed under, with their role letters. -/
def filedUnder (env : Environment) (name : Name) (info : ConstantInfo) : Array Json :=
  match info, name with
  | .thmInfo _, .str outer _ =>
    (match env.find? outer with
     | some (.thmInfo _) | none => #[]
     | some _ => #[arr #[str (toString outer), str "p"]])
  | _, _ => #[]

structure Line where
  module : Nat
  name : String
  json : Json

def entries (env : Environment) : IO (Array Line) := do
  let modules := env.allImportedModuleNames
  let candidates := env.constants.fold (init := (#[] : Array (Nat × Name × Name × ConstantInfo))) fun acc name info =>
    let module? := (env.getModuleIdxFor? name).bind fun idx => (modules[idx.toNat]?).map (idx.toNat, ·)
    match module? with
    | some (idx, module) =>
      if leftOutModule module || madeByLean env name info then acc else acc.push (idx, module, name, info)
    | none => acc
  let mut lines : Array Line := #[]
  for (idx, module, name, info) in candidates do
    let doc ← findDocString? env name
    let filed := filedUnder env name info
    let members :=
      [("n", str (toString name)), ("k", str (kindOf env name info)), ("m", str (toString module))] ++
      (match doc with | some d => [("d", str d)] | none => []) ++
      (if filed.isEmpty then [] else [("a", arr filed)])
    lines := lines.push { module := idx, name := toString name, json := obj members }
  return lines.qsort fun a b => a.module < b.module || (a.module == b.module && a.name < b.name)

/-- The index lines of everything `root` imports. -/
def load (root : Name) : IO (Array Line) := do
  initSearchPath (← findSysroot)
  unsafe enableInitializersExecution
  let env ← importModules #[{ module := root }] {} (loadExts := true)
  entries env

def run (path : String) (root : String) : IO UInt32 := do
  let rootName := root.toName
  if rootName.isAnonymous then
    return ← fail s!"{root} is not a module name"
  match ← (load rootName).toBaseIO with
  | .error e => fail s!"could not import {root}: {e}"
  | .ok lines =>
    let written ← (IO.FS.withFile path .write fun handle => do
        let out := IO.FS.Stream.ofHandle handle
        writeLine out (obj [("v", nat version)])
        for line in lines do
          writeLine out line.json).toBaseIO
    match written with
    | .error e => fail s!"could not write {path}: {e}"
    | .ok () =>
      printLine (obj [("declarations", nat lines.size)])
      return 0

end Quorvane.Index
