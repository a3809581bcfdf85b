/** Every scenario of the library in its order: the library page, the editor's start list and the assistant's list follow it. */
export const LIBRARY_ORDER = [
  "function_graph", "secant_tangent", "riemann_sum", "unit_circle", "triangle_centers", "vector_sum",
  "roots_of_unity", "taylor_polynomial", "thales", "sorting_trace", "binary_search", "merge_sort_calls",
  "recursion_tree", "decision_boundary", "network_diagram", "sierpinski", "growing_bars", "epicycles",
  "frenet_frame", "osculating_circle", "surface_curvature", "torus_from_square", "fundamental_polygon",
  "mobius_normal", "stereographic_chart", "homotopy_loops", "torus_knot", "knot_diagrams", "level_sets",
  "morse_torus", "vector_field_flow", "limit_epsilon_delta", "sequence_convergence", "series_partial_sums",
  "fourier_series", "polar_curves", "solid_of_revolution", "surface_plot", "lagrange_multipliers",
  "green_theorem", "slope_field", "linear_phase_portrait", "nonlinear_flows", "logistic_map",
  "lorenz_attractor", "heat_equation", "wave_equation", "newton_method", "quadrature", "interpolation",
  "escape_time_fractals", "linear_map_2d", "svd", "least_squares", "gram_schmidt", "quadratic_form",
  "complex_mapping", "complex_landscape", "residue_theorem", "conic_sections", "conic_focus_directrix",
  "circle_inversion", "hyperbolic_plane", "spherical_triangle", "platonic_solids", "covering_space",
  "parallel_transport_sphere", "distributions", "central_limit_theorem", "random_walks", "bayes_update",
  "markov_chain", "hypothesis_test", "confidence_intervals", "pca", "correlation_regression",
  "modular_times_table", "prime_spirals", "euclid_rectangles", "pascal_mod", "dihedral_symmetry",
  "cayley_graph", "elliptic_curve", "divisor_lattice", "graph_families", "polynomial_shapes",
  "dynamic_programming", "string_matching", "hash_table", "binary_heap", "binary_search_tree", "union_find",
  "recursion_call_tree", "graph_algorithms", "dfa_run", "nfa_subset_construction", "turing_machine",
  "growth_rates", "floating_point", "twos_complement", "modular_exponentiation", "gradient_descent", "kmeans",
  "knn_classifier", "linear_classifier", "activation_functions", "bias_variance", "convolution", "dft_spectrum",
  "sampling_aliasing", "projectile_motion", "oscillator", "pendulum_phase_space", "kepler_orbit",
  "double_pendulum", "normal_modes", "rigid_body_euler", "brachistochrone", "wave_superposition",
  "doppler_effect", "interference_diffraction", "refraction", "thin_lens", "electric_field", "magnetic_field",
  "em_wave", "minkowski_diagram", "embedding_diagram", "effective_potential", "infinite_well",
  "quantum_oscillator", "tunneling", "wave_packet", "hydrogen_orbitals", "bloch_sphere", "blackbody",
  "maxwell_boltzmann", "mean_field_magnet", "thermo_cycles", "potential_flow"
] as const;

export type ScenarioId = (typeof LIBRARY_ORDER)[number];
