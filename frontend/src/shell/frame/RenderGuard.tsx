import { Component, type ErrorInfo, type ReactNode } from "react";

interface RenderGuardProps {
  /** What the content is, as the message names it: "The Python panel", "This answer". */
  readonly label: string;
  readonly children?: ReactNode;
}

interface RenderGuardState {
  readonly message: string | null;
}

/** The text of whatever was thrown. */
function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

/**
 * Keeps a part of the page that throws while drawing from taking the rest
 * with it: in its place it says "{label} could not be shown: {message}".
 */
export class RenderGuard extends Component<RenderGuardProps, RenderGuardState> {
  state: RenderGuardState = { message: null };

  static getDerivedStateFromError(error: unknown): RenderGuardState {
    return { message: messageOf(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`${this.props.label} could not be shown:`, error, info.componentStack);
  }

  render(): ReactNode {
    if (this.state.message !== null) {
      return (
        <div className="tex-error" role="alert">
          {this.props.label} could not be shown: {this.state.message}
        </div>
      );
    }
    return this.props.children;
  }
}
