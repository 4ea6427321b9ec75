// The right-click menu of a hit row. It opens at the pointer and, once drawn, moves left or
// up so it stays inside the window; a click anywhere, Escape or leaving the window closes it.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { shortenMiddle } from '../../lib/format';
import { placeMenu } from './search_logic';
import { displayName } from '../../lib/display_name';

export interface MenuState {
  x: number;
  y: number;
  path: string;
  name: string;
}

interface ContextMenuProps {
  menu: MenuState;
  selected: boolean;
  onClose(): void;
  onOpen(path: string): void;
  onReveal(path: string): void;
  onCopyPath(path: string): void;
  onToggle(path: string): void;
}

export function ContextMenu({ menu, selected, onClose, onOpen, onReveal, onCopyPath, onToggle }: ContextMenuProps) {
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ x: menu.x, y: menu.y });

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const size = element.getBoundingClientRect();
    setPlace(
      placeMenu(
        { x: menu.x, y: menu.y },
        { width: size.width, height: size.height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
    element.querySelector<HTMLButtonElement>('button')?.focus();
  }, [menu.x, menu.y, menu.path]);

  // The focus goes back where it was (the row's box, say) once the menu is gone.
  const before = useRef(document.activeElement as HTMLElement | null);
  useEffect(() => {
    const element = box.current;
    const back = before.current;
    return () => {
      const active = document.activeElement;
      // Only when the focus goes down with the menu, not when an item moved it on purpose.
      const lost = !active || active === document.body || !active.isConnected || !!element?.contains(active);
      if (back?.isConnected && lost) back.focus();
    };
  }, []);

  useEffect(() => {
    const closeOutside = (event: Event) => {
      if (!box.current?.contains(event.target as Node)) onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onClose();
      } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const items = Array.from(box.current?.querySelectorAll<HTMLButtonElement>('button') ?? []);
        const at = items.indexOf(document.activeElement as HTMLButtonElement);
        const next = event.key === 'ArrowDown' ? (at + 1) % items.length : (at - 1 + items.length) % items.length;
        items[next]?.focus();
      }
    };
    // Another right-click elsewhere opens its own menu instead; this one gives way.
    document.addEventListener('mousedown', closeOutside, true);
    document.addEventListener('keydown', onKey);
    window.addEventListener('blur', onClose);
    window.addEventListener('resize', onClose);
    return () => {
      document.removeEventListener('mousedown', closeOutside, true);
      document.removeEventListener('keydown', onKey);
      window.removeEventListener('blur', onClose);
      window.removeEventListener('resize', onClose);
    };
  }, [onClose]);

  // Each item closes the menu before it acts.
  const item = (label: string, act: () => void, title?: string) => (
    <button
      type="button"
      role="menuitem"
      class="menu__item"
      title={title}
      onClick={() => {
        onClose();
        act();
      }}
    >
      {label}
    </button>
  );

  return (
    <div class="menu" role="menu" ref={box} style={{ left: place.x + 'px', top: place.y + 'px' }}>
      {item('Open ' + shortenMiddle(displayName(menu.name), 28), () => onOpen(menu.path), displayName(menu.name))}
      {item('Reveal in folder', () => onReveal(menu.path))}
      {item('Copy path', () => onCopyPath(menu.path))}
      <div class="menu__separator" role="separator" />
      {item(selected ? 'Uncheck file' : 'Check file', () => onToggle(menu.path))}
    </div>
  );
}
