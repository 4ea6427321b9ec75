import { afterEach, expect, it, vi } from 'vitest';
import { showToast } from './toast';

afterEach(() => vi.useRealTimers());

it('shows one message at a time and removes it after 2200 ms', () => {
  vi.useFakeTimers();
  showToast('Path copied');
  vi.advanceTimersByTime(1000);
  showToast('3 copied');
  const toasts = document.querySelectorAll('.toast');
  expect(toasts).toHaveLength(1);
  expect(toasts[0].textContent).toBe('3 copied');
  // The first toast's timer must not cut the newer one short.
  vi.advanceTimersByTime(1500);
  expect(document.querySelector('.toast')?.textContent).toBe('3 copied');
  vi.advanceTimersByTime(700);
  expect(document.querySelector('.toast')).toBeNull();
});
