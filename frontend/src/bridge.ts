// The page's only way to the back-end: the bound methods, called by object and method name
// with positional arguments, and the back-end's events, by name.
//
// In the desktop window the calls go through the web view's message handler "corvalith"
// and events arrive by the window calling __corvalith.dispatch. In browser mode they go to
// the loopback server (POST /api/call, GET /api/events) with the token that came in the
// page's URL fragment; there the three file dialogs are prompts in the page and links open
// with window.open.
//
// Every call settles: a failure rejects with the back-end's message as a bare string.

export type EventHandler = (payload: unknown) => void;

interface Envelope {
  result?: unknown;
  error?: string;
}

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface EventStream {
  onmessage: ((event: { data: string }) => void) | null;
  close(): void;
}

/** What the bridge needs of its window; the real one in the page, a stand-in in tests. */
export interface BridgeHost {
  location: { hash: string };
  webkit?: { messageHandlers?: { corvalith?: MessageHandler } };
  fetch(
    url: string,
    init: { method: string; headers: Record<string, string>; body: string },
  ): Promise<{
    ok: boolean;
    status: number;
    text(): Promise<string>;
  }>;
  EventSource: new (url: string) => EventStream;
  prompt(message: string, value?: string): string | null;
  open(url: string, target: string, features: string): unknown;
  __corvalith?: { dispatch(name: string, payload: unknown): void };
}

export interface Bridge {
  call<T = unknown>(object: string, method: string, ...args: unknown[]): Promise<T>;
  /** Subscribes; the returned function removes this handler again. */
  on(event: string, handler: EventHandler): () => void;
  /** Removes every handler of the event. */
  off(event: string): void;
}

const linkSchemes = ['http:', 'https:', 'mailto:'];

/** Only web and mail addresses open: a link can come from the downloaded announcement. */
function checkLink(url: string): string | null {
  const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):/.exec(url);
  if (scheme && linkSchemes.includes(scheme[1].toLowerCase() + ':')) return null;
  return `only web and mail addresses can be opened: ${url}`;
}

function messageOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function settle<T>(text: string): T {
  let envelope: Envelope;
  try {
    envelope = JSON.parse(text) as Envelope;
  } catch {
    throw `the back-end sent an unreadable reply: ${text.slice(0, 200)}`;
  }
  if (typeof envelope.error === 'string') throw envelope.error;
  return envelope.result as T;
}

export function createBridge(host: BridgeHost): Bridge {
  const handlers = new Map<string, Set<EventHandler>>();
  const token = new URLSearchParams(host.location.hash.replace(/^#/, '')).get('token') ?? '';
  let stream: EventStream | null = null;

  const desktop = (): MessageHandler | undefined => host.webkit?.messageHandlers?.corvalith;

  function dispatch(name: string, payload: unknown) {
    for (const handler of [...(handlers.get(name) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`handler of ${name} failed:`, error);
      }
    }
  }
  host.__corvalith = { dispatch };

  function openStream() {
    if (stream || desktop()) return;
    stream = new host.EventSource(`/api/events?token=${encodeURIComponent(token)}`);
    stream.onmessage = (event) => {
      try {
        const message = JSON.parse(event.data) as { name: string; payload: unknown };
        dispatch(message.name, message.payload);
      } catch (error) {
        console.error('unreadable event:', error);
      }
    };
  }

  function closeStreamWhenUnused() {
    if (stream && handlers.size === 0) {
      stream.close();
      stream = null;
    }
  }

  // Browser mode: what the desktop window does natively, done in the page.
  function local(object: string, method: string, args: unknown[]): Promise<unknown> | null {
    if (object !== 'App') return null;
    const text = (index: number) => (typeof args[index] === 'string' ? (args[index] as string) : '');
    switch (method) {
      case 'PickFolder':
      case 'PickFile':
        return Promise.resolve(host.prompt(text(0)) ?? '');
      case 'SaveFileDialog':
        return Promise.resolve(host.prompt(text(0), text(1)) ?? '');
      case 'OpenInBrowser': {
        const refused = checkLink(text(0));
        if (refused) return Promise.reject(refused);
        host.open(text(0), '_blank', 'noopener,noreferrer');
        return Promise.resolve(undefined);
      }
      default:
        return null;
    }
  }

  async function call<T>(object: string, method: string, ...args: unknown[]): Promise<T> {
    const request = JSON.stringify({ object, method, args });
    const channel = desktop();
    if (channel) {
      let reply: unknown;
      try {
        reply = await channel.postMessage(request);
      } catch (error) {
        throw messageOf(error);
      }
      return settle<T>(String(reply));
    }

    const handled = local(object, method, args);
    if (handled) return handled as Promise<T>;

    let response: Awaited<ReturnType<BridgeHost['fetch']>>;
    try {
      response = await host.fetch('/api/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Corvalith-Token': token },
        body: request,
      });
    } catch (error) {
      throw messageOf(error);
    }
    const text = await response.text();
    if (!response.ok) {
      // Refusals carry {"error": …} too; anything else gets the status.
      try {
        const refusal = JSON.parse(text) as Envelope;
        if (typeof refusal.error === 'string') throw refusal.error;
      } catch (error) {
        if (typeof error === 'string') throw error;
      }
      throw `the back-end answered with status ${response.status}`;
    }
    return settle<T>(text);
  }

  function on(event: string, handler: EventHandler): () => void {
    let set = handlers.get(event);
    if (!set) handlers.set(event, (set = new Set()));
    set.add(handler);
    openStream();
    return () => {
      const current = handlers.get(event);
      if (!current) return;
      current.delete(handler);
      if (current.size === 0) handlers.delete(event);
      closeStreamWhenUnused();
    };
  }

  function off(event: string) {
    handlers.delete(event);
    closeStreamWhenUnused();
  }

  return { call, on, off };
}

const bridge = createBridge(window as unknown as BridgeHost);

export const call = bridge.call;
export const on = bridge.on;
export const off = bridge.off;
