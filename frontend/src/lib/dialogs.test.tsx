import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen } from '@testing-library/preact';
import { alertDialog, confirmDialog } from './dialogs';

afterEach(() => {
  document.body.innerHTML = '';
});

const overlay = () => document.querySelector('.dialog-overlay') as HTMLElement;

describe('confirmDialog', () => {
  it.each([
    ['OK', (ok: string) => fireEvent.click(screen.getByText(ok)), true],
    ['Cancel', () => fireEvent.click(screen.getByText('Cancel')), false],
    ['Escape', () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' }), false],
    ['the overlay', () => fireEvent.mouseDown(overlay()), false],
  ])('answered by %s', async (_, act, expected) => {
    const answer = confirmDialog(undefined, 'Replace it?', 'Replace');
    act('Replace');
    expect(await answer).toBe(expected);
    expect(document.querySelector('.dialog-host')).toBeNull();
  });

  it('shows the title (Corvalith by default), the message and the labels; danger styles OK', async () => {
    const answer = confirmDialog(
      'Move to Recycle Bin?',
      'Move 3 file(s)\nto the bin?',
      'Move to Recycle Bin',
      'Keep',
      true,
    );
    expect(screen.getByRole('dialog').getAttribute('aria-modal')).toBe('true');
    expect(screen.getByText('Move to Recycle Bin?')).toBeTruthy();
    expect(document.querySelector('.dialog__message')!.textContent).toBe('Move 3 file(s)\nto the bin?');
    const ok = screen.getByText('Move to Recycle Bin');
    expect(ok.className).toContain('btn--danger');
    // The focus starts on the way out, so Enter alone never confirms.
    expect(document.activeElement).toBe(screen.getByText('Keep'));
    fireEvent.click(screen.getByText('Keep'));
    expect(await answer).toBe(false);

    const plain = confirmDialog('', 'Go on?');
    expect(screen.getByText('Corvalith')).toBeTruthy();
    expect(screen.getByText('OK').className).toContain('btn--primary');
    fireEvent.click(screen.getByText('OK'));
    expect(await plain).toBe(true);
  });

  it('gives the focus back to where it was', async () => {
    const before = document.createElement('button');
    document.body.appendChild(before);
    before.focus();
    const answer = confirmDialog(undefined, 'Sure?');
    expect(document.activeElement).not.toBe(before);
    fireEvent.keyDown(document, { key: 'Escape' });
    await answer;
    expect(document.activeElement).toBe(before);
  });

  it('each dialog lives in its own element', async () => {
    const first = confirmDialog(undefined, 'first');
    const second = confirmDialog(undefined, 'second');
    expect(document.querySelectorAll('.dialog-host')).toHaveLength(2);
    fireEvent.click(screen.getAllByText('OK')[1]);
    expect(await second).toBe(true);
    expect(screen.getByText('first')).toBeTruthy();
    fireEvent.click(screen.getByText('Cancel'));
    expect(await first).toBe(false);
  });
});

describe('alertDialog', () => {
  it('has one button and completes when closed by it or by Escape', async () => {
    const shown = alertDialog('Done', 'All files copied.', 'Fine');
    expect(screen.getAllByRole('button')).toHaveLength(1);
    expect(document.activeElement).toBe(screen.getByText('Fine'));
    fireEvent.click(screen.getByText('Fine'));
    await shown;
    const escaped = alertDialog(undefined, 'Again');
    fireEvent.keyDown(document, { key: 'Escape' });
    await escaped;
    expect(document.querySelector('.dialog-host')).toBeNull();
  });
});
