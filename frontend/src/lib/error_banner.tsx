// The banner a screen shows for a failed call.

export interface ErrorBannerProps {
  title?: string;
  text: string;
  /** Without it the banner has no dismiss button. */
  onDismiss?: () => void;
}

export function ErrorBanner({ title = 'Something went wrong', text, onDismiss }: ErrorBannerProps) {
  if (!text) return null;
  return (
    <div class="banner banner--error" role="alert">
      <span class="banner__icon" aria-hidden="true">
        ⚠️
      </span>
      <div class="banner__body">
        <b class="banner__title">{title}</b>
        <div class="banner__text">{text}</div>
      </div>
      {onDismiss && (
        <button type="button" class="btn btn--ghost btn--sm" onClick={onDismiss}>
          dismiss
        </button>
      )}
    </div>
  );
}
