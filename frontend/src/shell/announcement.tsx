// The announcement slot at the bottom of the main area. The image is not shown.
import * as api from '../api';
import type { Announcement } from './contract';
import '../screens/settings/settings.css';

export function AnnouncementSlot({ ad }: { ad: Announcement }) {
  if (!ad || !ad.link) return null;

  const open = (event: Event) => {
    // The web view must not navigate away from the page; the default browser opens it.
    event.preventDefault();
    api.App.OpenInBrowser(ad.link).catch(() => {});
    api.Config.AdClicked().catch(() => {});
  };

  return (
    <aside class="ad-slot" aria-label="Announcement">
      <span class="ad-slot__label">Ad</span>
      <span class="ad-slot__title">{ad.title}</span>
      <a class="ad-slot__link" href={ad.link} onClick={open} rel="noopener noreferrer">
        Learn more
      </a>
    </aside>
  );
}
