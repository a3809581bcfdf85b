/-
The reader tool `quorvane-steps`. Two ways to run it, each ending with status
0, or with status 1 and one line on standard error:

  quorvane-steps FILE                  the proof steps of the Lean file FILE
  quorvane-steps --index FILE ROOT     the declaration index of module ROOT, into FILE

It reads nothing from standard input. The program runs it through `lake env`
in a Lake project, so that Lean finds the project's modules.
-/
import Quorvane.Steps
import Quorvane.Index

def usage : IO UInt32 :=
  Quorvane.Out.fail "usage: quorvane-steps FILE | quorvane-steps --index FILE ROOT"

def main (args : List String) : IO UInt32 := do
  match args with
  | ["--index", path, root] => Quorvane.Index.run path root
  | [file] => if file.startsWith "--" then usage else Quorvane.Steps.run file
  | _ => usage
