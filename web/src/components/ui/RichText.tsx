import { Component, lazy, Suspense, type ReactNode } from "react";

// The renderer is large: it is fetched on first use, as a chunk of its own.
const Markdown = lazy(() => import("./Markdown"));

function PlainText({ text }: { text: string }) {
  return <div className="whitespace-pre-wrap wrap-anywhere">{text}</div>;
}

/** Keeps the plain text when the renderer cannot be loaded (or fails). */
class PlainOnError extends Component<{ fallback: ReactNode; children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  override render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

/** A text as Markdown, shown plain until the renderer has loaded; `plain` keeps it plain. */
export function RichText({ text, plain = false }: { text: string; plain?: boolean }) {
  const fallback = <PlainText text={text} />;
  if (plain) return fallback;
  return (
    <PlainOnError fallback={fallback}>
      <Suspense fallback={fallback}>
        <Markdown text={text} />
      </Suspense>
    </PlainOnError>
  );
}
