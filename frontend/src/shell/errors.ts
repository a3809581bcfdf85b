// A failure's text as the page shows it: the core's refusals arrive as
// strings, the page's own failures as errors.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
