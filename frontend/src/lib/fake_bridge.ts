// A stand-in for the bridge in component tests: answers calls from a table of handlers and
// lets a test emit events. Used as `vi.mock('…/bridge', () => fakeBridge.module)`.
// Each handler takes its own method's arguments, so the table can only say "any".
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Handler = (...args: any[]) => unknown;

export class FakeBridge {
  handlers = new Map<string, Handler>();
  calls: { name: string; args: unknown[] }[] = [];
  listeners = new Map<string, Set<(payload: unknown) => void>>();

  /** Answers Object.Method with the handler's value; a thrown value rejects the call. */
  answer(name: string, handler: Handler) {
    this.handlers.set(name, handler);
    return this;
  }

  reset() {
    this.handlers.clear();
    this.calls = [];
    this.listeners.clear();
  }

  callsOf(name: string): unknown[][] {
    return this.calls.filter((entry) => entry.name === name).map((entry) => entry.args);
  }

  emit(event: string, payload: unknown) {
    for (const listener of [...(this.listeners.get(event) ?? [])]) listener(payload);
  }

  module = {
    call: async (object: string, method: string, ...args: unknown[]) => {
      const name = `${object}.${method}`;
      this.calls.push({ name, args });
      const handler = this.handlers.get(name);
      if (!handler) throw `no answer for ${name}`;
      return handler(...args);
    },
    on: (event: string, listener: (payload: unknown) => void) => {
      let set = this.listeners.get(event);
      if (!set) this.listeners.set(event, (set = new Set()));
      set.add(listener);
      return () => set!.delete(listener);
    },
    off: (event: string) => {
      this.listeners.delete(event);
    },
  };
}
