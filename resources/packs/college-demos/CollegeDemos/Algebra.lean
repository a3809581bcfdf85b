import Mathlib

/-!
# Groups: subgroups, cosets, homomorphisms

The lesson "Groups: subgroups, cosets, homomorphisms" links its statements
here. Groups, subgroups, the order of an element, kernels and normal
subgroups are Mathlib's own `Group`, `Subgroup`, `orderOf`, `MonoidHom.ker`
and `Subgroup.Normal`.
-/

namespace CollegeDemos.Algebra

variable {G : Type*} [Group G]

/-- An element that leaves every element fixed on the left is the identity. -/
theorem identity_unique (e : G) (h : ∀ a : G, e * a = a) : e = 1 := by
  simpa using h 1

/-- An element has one inverse: any right inverse of `a` is `a⁻¹`. -/
theorem inverse_unique {a b : G} (h : a * b = 1) : b = a⁻¹ :=
  eq_inv_of_mul_eq_one_right h

/-- The inverse of a product is the product of the inverses, in the other order. -/
theorem inv_of_product (a b : G) : (a * b)⁻¹ = b⁻¹ * a⁻¹ :=
  mul_inv_rev a b

/-- A group in which every element squares to the identity. -/
def SquaresToOne (G : Type*) [Group G] : Prop :=
  ∀ a : G, a * a = 1

/-- A group in which every element squares to the identity is commutative. -/
theorem comm_of_squares_to_one (h : SquaresToOne G) (a b : G) : a * b = b * a := by
  have ha : a⁻¹ = a := inv_eq_of_mul_eq_one_right (h a)
  have hb : b⁻¹ = b := inv_eq_of_mul_eq_one_right (h b)
  have hab : (a * b)⁻¹ = a * b := inv_eq_of_mul_eq_one_right (h (a * b))
  calc a * b = (a * b)⁻¹ := hab.symm
    _ = b⁻¹ * a⁻¹ := mul_inv_rev a b
    _ = b * a := by rw [ha, hb]

/-- The even integers, a subgroup of the integers under addition. -/
def evens : AddSubgroup ℤ where
  carrier := {n | Even n}
  zero_mem' := even_zero
  add_mem' := Even.add
  neg_mem' := Even.neg

/-- Lagrange: the order of a subgroup divides the order of the group. -/
theorem lagrange (H : Subgroup G) : Nat.card H ∣ Nat.card G :=
  Subgroup.card_subgroup_dvd_card H

/-- The order of an element of a finite group divides the order of the group. -/
theorem order_dvd [Finite G] (a : G) : orderOf a ∣ Nat.card G :=
  orderOf_dvd_natCard a

/-- An element is in the kernel of a homomorphism exactly when it is sent to the identity. -/
theorem mem_kernel {H : Type*} [Group H] (f : G →* H) (a : G) : a ∈ f.ker ↔ f a = 1 :=
  MonoidHom.mem_ker

/-- The kernel of a homomorphism is a normal subgroup. -/
theorem kernel_normal {H : Type*} [Group H] (f : G →* H) : f.ker.Normal :=
  inferInstance

/-- Fermat's little theorem: a nonzero residue modulo a prime `p`, raised to `p - 1`, is one. -/
theorem fermat (p : ℕ) [Fact p.Prime] (a : ZMod p) (ha : a ≠ 0) : a ^ (p - 1) = 1 :=
  ZMod.pow_card_sub_one_eq_one ha

end CollegeDemos.Algebra
