import Mathlib.Analysis.Calculus.MeanValue

/-!
# The Mean Value Theorem, worked through

The lesson "The Mean Value Theorem" links its corollary here. Rolle's
theorem and the Mean Value Theorem themselves are Mathlib's
`exists_deriv_eq_zero` and `exists_deriv_eq_slope`.
-/

namespace CollegeDemos.MeanValue

open Set

/-- A function continuous on `[a, b]`, differentiable inside, whose derivative
vanishes inside, takes the same value at both ends. -/
theorem eq_of_deriv_eq_zero {f : ℝ → ℝ} {a b : ℝ} (hab : a < b)
    (hc : ContinuousOn f (Icc a b)) (hd : DifferentiableOn ℝ f (Ioo a b))
    (h0 : ∀ x ∈ Ioo a b, deriv f x = 0) : f a = f b := by
  obtain ⟨c, hc', hslope⟩ := exists_deriv_eq_slope f hab hc hd
  have hne : b - a ≠ 0 := sub_ne_zero.mpr hab.ne'
  have hzero : (f b - f a) / (b - a) = 0 := by rw [← hslope]; exact h0 c hc'
  rcases div_eq_zero_iff.mp hzero with h | h
  · linarith
  · exact absurd h hne

/-- For the square function, the point where the tangent is parallel to the
secant over `[a, b]`: the midpoint. -/
noncomputable def secant_point (a b : ℝ) : ℝ := (a + b) / 2

/-- The square's derivative at the midpoint equals the secant's slope. -/
theorem secant_point_eq {a b : ℝ} (hab : a ≠ b) :
    2 * secant_point a b = (b ^ 2 - a ^ 2) / (b - a) := by
  have hne : b - a ≠ 0 := sub_ne_zero.mpr (Ne.symm hab)
  unfold secant_point
  field_simp
  ring

/-- A function differentiable everywhere whose derivative is zero everywhere
is constant. -/
theorem const_of_deriv_eq_zero {f : ℝ → ℝ} (hd : Differentiable ℝ f)
    (h0 : ∀ x, deriv f x = 0) (x y : ℝ) : f x = f y :=
  is_const_of_deriv_eq_zero hd h0 x y

end CollegeDemos.MeanValue
