import { describe, expect, it, vi } from 'vitest';
import { createBridge, type BridgeHost } from './bridge';

class FakeStream {
  static opened: FakeStream[] = [];
  onmessage: ((event: { data: string }) => void) | null = null;
  closed = false;
  constructor(public url: string) {
    FakeStream.opened.push(this);
  }
  close() {
    this.closed = true;
  }
  send(name: string, payload: unknown) {
    this.onmessage?.({ data: JSON.stringify({ name, payload }) });
  }
}

type Reply = { status?: number; body: string } | Error;

function browserHost(reply: Reply = { body: '{}' }, hash = '#token=abc123') {
  const requests: { url: string; headers: Record<string, string>; body: unknown }[] = [];
  FakeStream.opened = [];
  const host = {
    location: { hash },
    fetch: vi.fn(async (url: string, init: { headers: Record<string, string>; body: string }) => {
      requests.push({ url, headers: init.headers, body: JSON.parse(init.body) });
      if (reply instanceof Error) throw reply;
      const status = reply.status ?? 200;
      return { ok: status < 300, status, text: async () => reply.body };
    }),
    EventSource: FakeStream,
    prompt: vi.fn((): string | null => null),
    open: vi.fn(),
  } satisfies BridgeHost;
  return { host, requests };
}

function desktopHost(answer: (request: { object: string; method: string; args: unknown[] }) => unknown) {
  const { host } = browserHost();
  const postMessage = vi.fn(async (message: string) => answer(JSON.parse(message)));
  const desktop: BridgeHost = { ...host, webkit: { messageHandlers: { corvalith: { postMessage } } } };
  return { host: desktop, postMessage, fetch: host.fetch };
}

describe('calls', () => {
  it.each([
    ['a result', '{"result":"1.1.5"}', '1.1.5'],
    ['a record', '{"result":{"tool":"rename","done":[]}}', { tool: 'rename', done: [] }],
    ['null, an absent record', '{"result":null}', null],
    ['no value', '{}', undefined],
  ])('desktop: %s comes back as it was sent', async (_name, reply, expected) => {
    const { host, postMessage, fetch } = desktopHost(() => reply);
    await expect(createBridge(host).call('App', 'AppVersion')).resolves.toEqual(expected);
    expect(JSON.parse(postMessage.mock.calls[0][0])).toEqual({ object: 'App', method: 'AppVersion', args: [] });
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    ['the method failed', { body: '{"error":"empty keyword"}' }, 'empty keyword'],
    [
      'the token was refused',
      { status: 403, body: '{"error":"missing or wrong access token"}' },
      'missing or wrong access token',
    ],
    ['the server failed without text', { status: 502, body: '<html>' }, 'the back-end answered with status 502'],
    ['the network failed', new Error('Failed to fetch'), 'Failed to fetch'],
    ['the reply is not JSON', { body: 'oops' }, 'the back-end sent an unreadable reply: oops'],
  ])('browser: rejects with the bare message when %s', async (_name, reply, message) => {
    const { host } = browserHost(reply);
    await expect(createBridge(host).call('Search', 'Search', {})).rejects.toBe(message);
  });

  it('desktop: a failing method rejects with its bare message', async () => {
    const { host } = desktopHost(() => '{"error":"no folder selected"}');
    await expect(createBridge(host).call('Batch', 'Organize', {})).rejects.toBe('no folder selected');
  });

  it('browser: posts object, method and positional arguments with the token from the fragment', async () => {
    const { host, requests } = browserHost({ body: '{"result":{"tool":"copy"}}' }, '#token=f00d&x=1');
    const result = await createBridge(host).call('Search', 'CopySelection', ['/a', '/b'], '/to', true);
    expect(result).toEqual({ tool: 'copy' });
    expect(requests).toEqual([
      {
        url: '/api/call',
        headers: { 'Content-Type': 'application/json', 'X-Corvalith-Token': 'f00d' },
        body: { object: 'Search', method: 'CopySelection', args: [['/a', '/b'], '/to', true] },
      },
    ]);
  });
});

describe('browser mode: dialogs and links in the page', () => {
  it.each([
    ['PickFolder', ['Choose a folder to search'], '/home/ann/Docs', ['Choose a folder to search']],
    ['PickFile', ['Choose a file'], '/home/ann/a.txt', ['Choose a file']],
    ['SaveFileDialog', ['Save the list', 'hits.csv'], '/tmp/hits.csv', ['Save the list', 'hits.csv']],
  ])('%s prompts in the page and gives the typed path', async (method, args, typed, promptArgs) => {
    const { host } = browserHost();
    host.prompt.mockReturnValue(typed);
    await expect(createBridge(host).call('App', method, ...args)).resolves.toBe(typed);
    expect(host.prompt).toHaveBeenCalledWith(...promptArgs);
    expect(host.fetch).not.toHaveBeenCalled();
  });

  it('a cancelled prompt gives an empty path', async () => {
    const { host } = browserHost();
    await expect(createBridge(host).call('App', 'PickFolder', 'Choose')).resolves.toBe('');
  });

  it.each(['https://example.com/terms', 'HTTP://example.com', 'mailto:help@example.com'])(
    'OpenInBrowser opens %s in a new tab without an opener',
    async (url) => {
      const { host } = browserHost();
      await expect(createBridge(host).call('App', 'OpenInBrowser', url)).resolves.toBeUndefined();
      expect(host.open).toHaveBeenCalledWith(url, '_blank', 'noopener,noreferrer');
    },
  );

  it.each(['javascript:alert(1)', 'file:///etc/passwd', 'example.com', ''])('OpenInBrowser refuses %s', async (url) => {
    const { host } = browserHost();
    await expect(createBridge(host).call('App', 'OpenInBrowser', url)).rejects.toBe(
      `only web and mail addresses can be opened: ${url}`,
    );
    expect(host.open).not.toHaveBeenCalled();
  });

  it('the desktop window shows its own dialogs', async () => {
    const { host, postMessage } = desktopHost(() => '{"result":"/chosen"}');
    await expect(createBridge(host).call('App', 'PickFolder', 'Choose')).resolves.toBe('/chosen');
    expect(postMessage).toHaveBeenCalledOnce();
  });
});

describe('events', () => {
  it('desktop: the window dispatches to every handler of the name, until unsubscribed', () => {
    const { host } = desktopHost(() => '{}');
    const bridge = createBridge(host);
    const first = vi.fn();
    const second = vi.fn();
    const other = vi.fn();
    const stopFirst = bridge.on('app:open-search', first);
    bridge.on('app:open-search', second);
    bridge.on('search:progress', other);

    host.__corvalith!.dispatch('app:open-search', '/home/ann/Docs');
    stopFirst();
    host.__corvalith!.dispatch('app:open-search', '/srv');
    bridge.off('app:open-search');
    host.__corvalith!.dispatch('app:open-search', '/ignored');

    expect(first.mock.calls).toEqual([['/home/ann/Docs']]);
    expect(second.mock.calls).toEqual([['/home/ann/Docs'], ['/srv']]);
    expect(other).not.toHaveBeenCalled();
    expect(FakeStream.opened).toEqual([]);
  });

  it('a handler that throws does not keep the event from the others', () => {
    const { host } = desktopHost(() => '{}');
    const bridge = createBridge(host);
    const after = vi.fn();
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.on('search:progress', () => {
      throw new Error('broken');
    });
    bridge.on('search:progress', after);
    host.__corvalith!.dispatch('search:progress', { scanned: 1 });
    expect(after).toHaveBeenCalledWith({ scanned: 1 });
    quiet.mockRestore();
  });

  it('browser: one event stream with the token, closed when the last handler goes', () => {
    const { host } = browserHost(undefined, '#token=t%2Bk');
    const bridge = createBridge(host);
    const progress = vi.fn();
    const stop = bridge.on('search:progress', progress);
    const stopOther = bridge.on('app:open-search', () => {});
    expect(FakeStream.opened.map((stream) => stream.url)).toEqual(['/api/events?token=t%2Bk']);

    const stream = FakeStream.opened[0];
    stream.send('search:progress', { scanned: 100 });
    stream.send('app:open-search', '/x');
    expect(progress.mock.calls).toEqual([[{ scanned: 100 }]]);

    stop();
    expect(stream.closed).toBe(false);
    stopOther();
    expect(stream.closed).toBe(true);

    bridge.on('search:progress', progress);
    expect(FakeStream.opened).toHaveLength(2);
  });
});
