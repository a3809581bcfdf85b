/**
 * Numbers written into generated figure text.
 */

/**
 * A number with six significant digits, as figure text reads it back; sizes
 * below 1e-9 and values that are not finite are written 0, so rounding noise
 * and a failed computation never reach the text as "1e-17" or "NaN".
 */
export function sixDigits(x: number): string {
  if (!Number.isFinite(x) || Math.abs(x) < 1e-9) return "0";
  return String(Number(x.toPrecision(6)));
}
