// The name of the system the program runs on, for the sidebar's version line. The page is
// always shown on the machine the program runs on (its own window, or a browser on the
// loopback address), so the web view's own report names the right system.

interface NavigatorLike {
  userAgent?: string;
  platform?: string;
  userAgentData?: { platform?: string };
}

export function platformName(nav: NavigatorLike = navigator): string {
  const reported = `${nav.userAgentData?.platform ?? ''} ${nav.platform ?? ''} ${nav.userAgent ?? ''}`;
  if (/win/i.test(reported) && !/darwin/i.test(reported)) return 'Windows';
  if (/mac/i.test(reported)) return 'macOS';
  return 'Linux';
}

/** "v1.2.0 · Windows", or the system alone while the version is unknown. */
export function versionLine(version: string, platform = platformName()): string {
  return version ? `v${version} · ${platform}` : platform;
}
