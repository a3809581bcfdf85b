import { describe, expect, it } from "vitest";
import { parallelTransport, type Vec3 } from "./blocks-transport";

const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const angleIn = (a: number) => Math.atan2(Math.sin(a), Math.cos(a));

describe("parallel transport on the sphere", () => {
  it.each([0.3, 0.8, Math.PI / 3, 1.2])("around the circle of colatitude %s turns by 2π(1 − cos θ)", (theta) => {
    const circle = (u: number): Vec3 => [Math.sin(theta) * Math.cos(2 * Math.PI * u), Math.sin(theta) * Math.sin(2 * Math.PI * u), Math.cos(theta)];
    // Start pointing south along the meridian.
    const t = parallelTransport(circle, [Math.cos(theta), 0, -Math.sin(theta)]);
    expect(t.u).toHaveLength(241);
    expect(t.closed).toBe(true);
    expect(angleIn(t.holonomy - 2 * Math.PI * (1 - Math.cos(theta)))).toBeCloseTo(0, 6);
    t.vectors.forEach((v, k) => {
      expect(dot(v, t.curve[k])).toBeCloseTo(0, 8); // tangent
      expect(Math.hypot(...v)).toBeCloseTo(1, 8); // unit length kept
    });
  });

  it("around the octant triangle, with its corners as breaks, turns by its area π/2", () => {
    const corners: Vec3[] = [[1, 0, 0], [0, 1, 0], [0, 0, 1]];
    const triangle = (u: number): Vec3 => {
      const side = Math.min(2, Math.floor(u * 3));
      const s = ((u * 3 - side) * Math.PI) / 2;
      const a = corners[side];
      const b = corners[(side + 1) % 3];
      return [0, 1, 2].map((c) => Math.cos(s) * a[c] + Math.sin(s) * b[c]) as Vec3;
    };
    const t = parallelTransport(triangle, [0, 0, 1], { breaks: [1 / 3, 2 / 3] });
    expect(t.closed).toBe(true);
    expect(Math.abs(t.holonomy)).toBeCloseTo(Math.PI / 2, 6);
  });

  it("bounds its steps", () => {
    expect(() => parallelTransport(() => [0, 0, 1], [1, 0, 0], { steps: 1e9 })).toThrow("parallel transport takes at most 200000 steps");
  });
});
