/** The built-in name tables that the figure reference page and the assistant's figure tools read. */
import { CALCULUS_FUNCTIONS } from "./calculus";
import { DIFFERENTIAL_FUNCTIONS } from "./differential";
import { GEOMETRY_FUNCTIONS, POINT_FUNCTIONS } from "./geometry";
import { NUMERIC_FUNCTIONS } from "./numeric";
import { VALUE_FUNCTIONS } from "./value-functions";

export interface DocumentedName {
  readonly name: string;
  readonly doc: string;
}

export interface FigureReferenceLists {
  readonly numbers: readonly string[];
  readonly geometry: readonly string[];
  readonly calculus: readonly string[];
  readonly values: readonly DocumentedName[];
  readonly differential: readonly DocumentedName[];
}

export const figureReferenceLists: FigureReferenceLists = {
  numbers: [...NUMERIC_FUNCTIONS.keys()],
  geometry: [...POINT_FUNCTIONS, ...GEOMETRY_FUNCTIONS.keys()],
  calculus: [...CALCULUS_FUNCTIONS, "taylor"],
  values: VALUE_FUNCTIONS.map(({ name, doc }) => ({ name, doc })),
  differential: DIFFERENTIAL_FUNCTIONS.map(({ name, doc }) => ({ name, doc })),
};
