// The sidebar: brand, the workspace navigation, and the footer with the version, the engine
// status and the theme button.
import type { PageId } from './contract';
import type { Theme } from '../lib/theme';
import { platformName } from '../lib/platform';
import logo from '../assets/logo.svg';

export interface NavItem {
  id: PageId;
  icon: string;
  label: string;
}

export const navItems: readonly NavItem[] = [
  { id: 'search', icon: '🔍', label: 'Search' },
  { id: 'batch', icon: '🧰', label: 'Batch Tools' },
  { id: 'settings', icon: '⚙️', label: 'Settings' },
];

interface SidebarProps {
  page: PageId;
  onPage(page: PageId): void;
  version: string;
  theme: Theme;
  onToggleTheme(): void;
}

export function Sidebar({ page, onPage, version, theme, onToggleTheme }: SidebarProps) {
  const dark = theme === 'dark';
  return (
    <aside class="side">
      <div class="brand">
        <img class="brand__logo" src={logo} alt="" width={34} height={34} />
        <span class="brand__name">
          <span class="b1">Corval</span>
          <span class="b2">ith</span>
        </span>
      </div>

      <nav class="nav" aria-labelledby="nav-caption">
        <div class="nav__caption" id="nav-caption">
          Workspace
        </div>
        {navItems.map((item) => (
          <button
            type="button"
            key={item.id}
            class={item.id === page ? 'nav__item active' : 'nav__item'}
            aria-current={item.id === page ? 'page' : undefined}
            onClick={() => onPage(item.id)}
          >
            <span class="nav__icon" aria-hidden="true">
              {item.icon}
            </span>
            {item.label}
          </button>
        ))}
      </nav>

      <div class="side__spacer" />

      <footer class="side__foot">
        {/* The version itself has its own element: the desktop smoke test reads it. */}
        <div class="side__version">
          {version ? (
            <>
              <span class="start__version">{'v' + version}</span>
              {' · ' + platformName()}
            </>
          ) : (
            platformName()
          )}
        </div>
        <div class="side__status">
          <span class="status-dot" aria-hidden="true" />
          Local engine ready
        </div>
        <button
          type="button"
          class="theme-btn"
          title={dark ? 'Switch to light theme' : 'Switch to dark theme'}
          onClick={onToggleTheme}
        >
          <span aria-hidden="true">{dark ? '☀️' : '🌙'}</span>
          {dark ? 'Light mode' : 'Dark mode'}
        </button>
      </footer>
    </aside>
  );
}
