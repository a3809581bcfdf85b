import Mathlib

/-!
# Topology: open sets, continuity, compactness

The lesson "Topology: open sets, continuity, compactness" links its
statements here. Topological spaces, closed sets, continuity, compactness
and Hausdorff spaces are Mathlib's `TopologicalSpace`, `IsClosed`,
`Continuous`, `IsCompact` and `T2Space`.
-/

namespace CollegeDemos.Topology

variable {X Y Z : Type*} [TopologicalSpace X] [TopologicalSpace Y] [TopologicalSpace Z]

/-- The intersection of two open sets is open. -/
theorem open_inter {U V : Set X} (hU : IsOpen U) (hV : IsOpen V) : IsOpen (U ∩ V) :=
  hU.inter hV

/-- A composite of continuous maps is continuous. -/
theorem continuous_comp {f : X → Y} {g : Y → Z} (hf : Continuous f) (hg : Continuous g) :
    Continuous (g ∘ f) :=
  hg.comp hf

/-- The preimage of a closed set under a continuous map is closed. -/
theorem closed_preimage {f : X → Y} (hf : Continuous f) {C : Set Y} (hC : IsClosed C) :
    IsClosed (f ⁻¹' C) :=
  hC.preimage hf

/-- A closed subset of a compact set is compact. -/
theorem compact_of_closed_subset {K C : Set X} (hK : IsCompact K) (hC : IsClosed C) (h : C ⊆ K) :
    IsCompact C :=
  hK.of_isClosed_subset hC h

/-- The image of a compact set under a continuous map is compact. -/
theorem compact_image {K : Set X} {f : X → Y} (hK : IsCompact K) (hf : Continuous f) :
    IsCompact (f '' K) :=
  hK.image hf

/-- In a Hausdorff space a sequence has at most one limit. -/
theorem limit_unique [T2Space X] {u : ℕ → X} {a b : X}
    (ha : Filter.Tendsto u Filter.atTop (nhds a)) (hb : Filter.Tendsto u Filter.atTop (nhds b)) :
    a = b :=
  tendsto_nhds_unique ha hb

/-- On the real line, continuity is the ε–δ condition at every point. -/
theorem continuous_iff_eps_delta (f : ℝ → ℝ) :
    Continuous f ↔ ∀ x, ∀ ε > 0, ∃ δ > 0, ∀ y, dist y x < δ → dist (f y) (f x) < ε :=
  Metric.continuous_iff

/-- A continuous function that changes sign on an interval has a root there. -/
theorem root_exists {f : ℝ → ℝ} {a b : ℝ} (hab : a ≤ b) (hf : ContinuousOn f (Set.Icc a b))
    (ha : f a ≤ 0) (hb : 0 ≤ f b) : ∃ c ∈ Set.Icc a b, f c = 0 := by
  obtain ⟨c, hc, hfc⟩ := intermediate_value_Icc hab hf ⟨ha, hb⟩
  exact ⟨c, hc, hfc⟩

end CollegeDemos.Topology
