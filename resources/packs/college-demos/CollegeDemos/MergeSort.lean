import Mathlib

/-!
# Merge sort

The lesson "Merge sort" links its correctness theorem and its two counts
here. The sort is the library's `List.mergeSort`, on natural numbers in
increasing order.
-/

namespace CollegeDemos

/-- Merge sort of natural numbers, in increasing order. -/
def msort (l : List ℕ) : List ℕ :=
  l.mergeSort (fun a b => decide (a ≤ b))

/-- Merge sort's answer is in increasing order. -/
theorem mergeSort_sorted (l : List ℕ) : (msort l).Pairwise (fun a b => a ≤ b) := by
  have h := List.sorted_mergeSort (le := fun a b : ℕ => decide (a ≤ b))
    (fun a b c hab hbc => by simp only [decide_eq_true_eq] at *; omega)
    (fun a b hab => by simp only [Bool.not_eq_true', decide_eq_false_iff_not, decide_eq_true_eq] at *; omega) l
  exact h.imp (fun hab => by simpa using hab)

/-- Merge sort's answer holds the same numbers as its input, as often. -/
theorem mergeSort_permutation (l : List ℕ) : (msort l).Perm l :=
  List.mergeSort_perm l _

/-- Merge sort sorts: its answer is increasing and a rearrangement of its input. -/
theorem mergeSort_correct (l : List ℕ) : (msort l).Pairwise (fun a b => a ≤ b) ∧ (msort l).Perm l :=
  ⟨mergeSort_sorted l, mergeSort_permutation l⟩

/-- The lesson's example list, sorted. -/
theorem sort_eight : msort [5, 2, 4, 7, 1, 3, 2, 6] = [1, 2, 2, 3, 4, 5, 6, 7] := by
  decide +kernel

/-- The work of merge sort on `n` numbers, counting `n` for the merge at each call. -/
def cost (n : ℕ) : ℕ :=
  if n ≤ 1 then 0 else 2 * cost (n / 2) + n
termination_by n
decreasing_by omega

/-- On `2 ^ k` numbers the work is `k · 2 ^ k`. -/
theorem cost_eq (k : ℕ) : cost (2 ^ k) = k * 2 ^ k := by
  induction k with
  | zero => rw [cost]; simp
  | succ k ih =>
    rw [cost]
    have hp : 1 ≤ 2 ^ k := Nat.one_le_two_pow
    have hn : ¬ 2 ^ (k + 1) ≤ 1 := by rw [pow_succ]; omega
    have hh : 2 ^ (k + 1) / 2 = 2 ^ k := by rw [pow_succ]; omega
    rw [if_neg hn, hh, ih, pow_succ]
    ring

/-- The comparisons merge sort makes at most on `n` numbers: merging `n` numbers takes at most `n - 1`. -/
def comparisons (n : ℕ) : ℕ :=
  if n ≤ 1 then 0 else 2 * comparisons (n / 2) + (n - 1)
termination_by n
decreasing_by omega

/-- On `2 ^ k` numbers merge sort compares at most `k · 2 ^ k - 2 ^ k + 1` times. -/
theorem comparisons_eq (k : ℕ) : comparisons (2 ^ k) + 2 ^ k = k * 2 ^ k + 1 := by
  induction k with
  | zero => rw [comparisons]; simp
  | succ k ih =>
    rw [comparisons]
    have hp : 1 ≤ 2 ^ k := Nat.one_le_two_pow
    have hn : ¬ 2 ^ (k + 1) ≤ 1 := by rw [pow_succ]; omega
    have hh : 2 ^ (k + 1) / 2 = 2 ^ k := by rw [pow_succ]; omega
    rw [if_neg hn, hh, pow_succ]
    have e : (k + 1) * (2 ^ k * 2) = 2 * (k * 2 ^ k) + 2 * 2 ^ k := by ring
    rw [e]
    generalize k * 2 ^ k = q at *
    generalize comparisons (2 ^ k) = c at *
    omega

/-- Three numbers take at most two comparisons. -/
theorem comparisons_three : comparisons 3 = 2 := by
  decide +kernel

end CollegeDemos
