// One short message at a time at the bottom right; a newer one replaces the older.

const shownFor = 2200;

let current: { element: HTMLElement; timer: ReturnType<typeof setTimeout> } | null = null;

function removeCurrent() {
  if (!current) return;
  clearTimeout(current.timer);
  current.element.remove();
  current = null;
}

export function showToast(text: string): void {
  removeCurrent();
  const element = document.createElement('div');
  element.className = 'toast';
  // Read out by screen readers without taking the focus.
  element.setAttribute('role', 'status');
  element.setAttribute('aria-live', 'polite');
  element.textContent = text;
  document.body.appendChild(element);
  const shown = { element, timer: setTimeout(() => current === shown && removeCurrent(), shownFor) };
  current = shown;
}
