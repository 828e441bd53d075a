// Contains a failure to the area of the window that rendered it: the area
// shows one line in its own place, the rest of the window keeps working, and
// the area tries again as soon as its input (`resetKeys`) changes.
import { Component, type ErrorInfo, type ReactNode } from "react";

export const AREA_FAILED = "This part of the window couldn't be shown.";

interface Props {
  /** Names the area in the console and in the page (data-area-failed). */
  area: string;
  /** The area's input: any change (by identity) clears the failure and renders the area again. */
  resetKeys: readonly unknown[];
  children?: ReactNode;
  /** Classes of the line's box, so it sits where the area would. */
  className?: string;
}

interface State {
  failed: boolean;
  /** The keys of the last render; the failure belongs to them. */
  keys: readonly unknown[];
}

const changed = (a: readonly unknown[], b: readonly unknown[]) =>
  a.length !== b.length || a.some((v, i) => !Object.is(v, b[i]));

export class AreaBoundary extends Component<Props, State> {
  state: State = { failed: false, keys: this.props.resetKeys };

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return changed(state.keys, props.resetKeys) ? { keys: props.resetKeys, failed: false } : null;
  }

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`The ${this.props.area} area failed`, error, info.componentStack);
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <p
        role="alert"
        data-area-failed={this.props.area}
        className={this.props.className ?? "m-3 rounded-md border border-line px-3 py-2 text-sm text-muted"}
      >
        {AREA_FAILED}
      </p>
    );
  }
}
