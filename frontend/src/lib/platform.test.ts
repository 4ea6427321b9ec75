import { expect, it } from 'vitest';
import { platformName, versionLine } from './platform';

it.each([
  [
    { userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0', platform: 'Win32' },
    'Windows',
  ],
  [{ userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', platform: 'Linux x86_64' }, 'Linux'],
  [{ userAgentData: { platform: 'Windows' } }, 'Windows'],
  [{ userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', platform: 'MacIntel' }, 'macOS'],
  [{}, 'Linux'],
])('%j runs on %s', (nav, name) => {
  expect(platformName(nav)).toBe(name);
});

it.each([
  ['1.1.5', 'Windows', 'v1.1.5 · Windows'],
  ['', 'Windows', 'Windows'],
  ['2.0.0', 'Linux', 'v2.0.0 · Linux'],
])('version %j on %s reads %j', (version, platform, line) => {
  expect(versionLine(version, platform)).toBe(line);
});
