import Mathlib

/-!
# A neural network

The lesson "A neural network" links its two lemmas here: the derivative of
the logistic sigmoid, and the error signal of an output unit.
-/

namespace CollegeDemos

/-- The logistic sigmoid. -/
noncomputable def sigmoid (x : ℝ) : ℝ :=
  1 / (1 + Real.exp (-x))

/-- The sigmoid's derivative is `σ (1 - σ)`. -/
theorem hasDerivAt_sigmoid (x : ℝ) : HasDerivAt sigmoid (sigmoid x * (1 - sigmoid x)) x := by
  have hpos : 0 < 1 + Real.exp (-x) := by positivity
  have h1 : HasDerivAt (fun y => 1 + Real.exp (-y)) (-Real.exp (-x)) x := by
    simpa using ((hasDerivAt_neg x).exp).const_add 1
  have h := h1.inv hpos.ne'
  have hs : sigmoid = fun y => (1 + Real.exp (-y))⁻¹ := by
    funext y
    simp [sigmoid]
  rw [hs]
  convert h using 1
  field_simp
  ring

/-- The error signal of a sigmoid output unit under the squared error: `(o - t) o (1 - o)`. -/
theorem output_delta (t z : ℝ) :
    HasDerivAt (fun z => (sigmoid z - t) ^ 2 / 2) ((sigmoid z - t) * (sigmoid z * (1 - sigmoid z))) z := by
  have h := (((hasDerivAt_sigmoid z).sub_const t).pow 2).div_const 2
  convert h using 1
  push_cast
  ring

end CollegeDemos
