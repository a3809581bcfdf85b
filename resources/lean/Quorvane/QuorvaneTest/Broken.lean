theorem half (n : Nat) : n + 0 = n := by
  sorry

theorem wrong : 2 + 2 = 5 := by
  decide
