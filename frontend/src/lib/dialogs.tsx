// Modal confirm and alert boxes, each drawn on demand in its own element under <body> and
// removed once answered. They return promises so a screen can simply await the answer.
import { render } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

const defaultTitle = 'Corvalith';

interface DialogProps {
  title: string;
  message: string;
  okLabel: string;
  /** Absent for an alert. */
  cancelLabel?: string;
  danger: boolean;
  /** Technical text behind a disclosure, for those who want it. */
  detail?: string;
  answer(ok: boolean): void;
}

function focusable(box: HTMLElement): HTMLElement[] {
  return Array.from(box.querySelectorAll<HTMLElement>('button:not([disabled])'));
}

function Dialog({ title, message, okLabel, cancelLabel, danger, detail, answer }: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const ok = useRef<HTMLButtonElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);

  // Layout effect: the box must own the focus and the keys before anything else can react.
  // A question starts on Cancel, so a stray Enter never confirms what cannot be taken back.
  useLayoutEffect(() => {
    (cancel.current ?? ok.current)?.focus();
  }, []);
  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        answer(false);
      } else if (event.key === 'Tab' && box.current) {
        // Keep the focus inside the box while it is open.
        const items = focusable(box.current);
        if (items.length === 0) return;
        const index = items.indexOf(document.activeElement as HTMLElement);
        const next = event.shiftKey
          ? index <= 0
            ? items.length - 1
            : index - 1
          : index === items.length - 1
            ? 0
            : index + 1;
        event.preventDefault();
        items[next].focus();
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [answer]);

  return (
    <div
      class="dialog-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) answer(false);
      }}
    >
      <div
        class="dialog"
        ref={box}
        role={cancelLabel === undefined ? 'alertdialog' : 'dialog'}
        aria-modal="true"
        aria-labelledby="dialog-title"
        aria-describedby="dialog-message"
      >
        <h2 class="dialog__title" id="dialog-title">
          {title}
        </h2>
        <p class="dialog__message" id="dialog-message">
          {message}
        </p>
        {detail && (
          <details class="dialog__detail">
            <summary>Details</summary>
            <pre>{detail}</pre>
          </details>
        )}
        <div class="dialog__buttons">
          {cancelLabel !== undefined && (
            <button type="button" ref={cancel} class="btn btn--ghost" onClick={() => answer(false)}>
              {cancelLabel}
            </button>
          )}
          <button
            type="button"
            ref={ok}
            class={danger ? 'btn btn--danger' : 'btn btn--primary'}
            onClick={() => answer(true)}
          >
            {okLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

function open(props: Omit<DialogProps, 'answer'>): Promise<boolean> {
  return new Promise((resolve) => {
    const host = document.createElement('div');
    host.className = 'dialog-host';
    document.body.appendChild(host);
    const returnFocus = document.activeElement as HTMLElement | null;
    let answered = false;
    const answer = (ok: boolean) => {
      if (answered) return;
      answered = true;
      render(null, host);
      host.remove();
      returnFocus?.focus?.();
      resolve(ok);
    };
    render(<Dialog {...props} answer={answer} />, host);
  });
}

/** True when OK was chosen; Escape, the overlay and Cancel answer false. */
export function confirmDialog(
  title: string | undefined,
  message: string,
  okLabel = 'OK',
  cancelLabel = 'Cancel',
  danger = false,
): Promise<boolean> {
  return open({ title: title || defaultTitle, message, okLabel, cancelLabel, danger });
}

/** Completes when the box is closed, whichever way. `detail` goes behind a "Details" disclosure. */
export async function alertDialog(
  title: string | undefined,
  message: string,
  okLabel = 'OK',
  detail?: string,
): Promise<void> {
  await open({ title: title || defaultTitle, message, okLabel, danger: false, detail });
}
