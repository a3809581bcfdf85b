/**
 * Captions of a figure in space. Their texts are placed on the picture, but a
 * panel rectangle would be a face in the plane z = 0, turned with the camera,
 * so figures in space show their caption lines without one.
 */
import { captions, type CaptionRow, type ViewFrame } from "../build-kit";

export function spaceCaptions(rows: readonly CaptionRow[], frame: ViewFrame): string[] {
  return captions(rows, frame).filter((line) => !line.startsWith("rect("));
}
