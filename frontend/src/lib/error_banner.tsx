// The banner a screen shows for a failed call.
import type { ComponentChildren } from 'preact';

export interface ErrorBannerProps {
  title?: string;
  text: string;
  /** Without it the banner has no dismiss button. */
  onDismiss?: () => void;
  /** Every line behind the first, behind a "Show all" disclosure. */
  details?: readonly string[];
  /** Extra controls at the end of the text, such as a way out. */
  children?: ComponentChildren;
}

export function ErrorBanner({ title = 'Something went wrong', text, onDismiss, details, children }: ErrorBannerProps) {
  if (!text) return null;
  return (
    <div class="banner banner--error" role="alert">
      <span class="banner__icon" aria-hidden="true">
        ⚠️
      </span>
      <div class="banner__body">
        <b class="banner__title">{title}</b>
        <div class="banner__text">{text}</div>
        {details && details.length > 1 && (
          <details class="banner__details">
            <summary>{`Show all ${details.length}`}</summary>
            <ul>
              {details.map((line) => (
                <li>{line}</li>
              ))}
            </ul>
          </details>
        )}
        {children}
      </div>
      {onDismiss && (
        <button type="button" class="btn btn--ghost btn--sm" onClick={onDismiss}>
          dismiss
        </button>
      )}
    </div>
  );
}
