/** A mistake in a figure's text or a failure while running it; its message is shown to the reader. */
export class FigureError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "FigureError";
  }
}

/**
 * No exact derivative could be built. It never reaches the reader: whoever
 * asked for the derivative falls back to a numeric one.
 */
export class DerivativeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "DerivativeError";
  }
}
