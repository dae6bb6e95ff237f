import { Component, type ErrorInfo, type ReactNode } from 'react';

interface State {
  error: unknown;
  componentStack: string | null;
}

/** Replaces the window by an error page when rendering fails anywhere below it. */
export class RootErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, componentStack: null };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Penrik crashed during render:', error, info.componentStack);
    this.setState({ componentStack: info.componentStack ?? null });
  }

  render(): ReactNode {
    const { error, componentStack } = this.state;
    if (error === null) return this.props.children;
    const text =
      error instanceof Error ? (error.stack ?? error.message) : typeof error === 'string' ? error : String(error);
    const details = componentStack ? `${text}\n\nComponent stack:${componentStack}` : text;
    return (
      <div className="error-page" role="alert">
        <h1>Penrik hit an error</h1>
        <p>Something went wrong while rendering. Please send this message to the developer.</p>
        <pre>{details}</pre>
        <button type="button" className="modal-primary" onClick={() => this.setState({ error: null, componentStack: null })}>
          Try again
        </button>
      </div>
    );
  }
}
