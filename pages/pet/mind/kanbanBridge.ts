import type { Clock, TimerId } from '../../shared/clock';
import { emptyKanbanData, parseKanbanData, type KanbanData } from './kanbanData';
import { readKanbanEndpoint, type RecordStorage } from '../../shared/model';

export const KANBAN_POLL_MS = 30000;
export const KANBAN_TIMEOUT_MS = 10000;
export const KANBAN_MAX_BYTES = 1024 * 1024;

type Fetch = (input: string, init: RequestInit) => Promise<Response>;

export interface KanbanBridgeOptions {
  endpoint?: string;
  interval?: number;
  onData?: (data: KanbanData) => void;
  onError?: (message: string) => void;
  // where the address is read when none is given
  storage: RecordStorage | null;
  fetch: Fetch;
  clock: Clock;
  timeoutMs?: number;
  maxBytes?: number;
}

class FeedError extends Error {}

// Polls the user's kanban feed from the page. One request at a time, so an older answer can
// never overwrite a newer one; a slow or oversized answer is a failure like any other.
export class KanbanBridge {
  readonly endpoint: string;
  readonly source: 'remote' | 'disabled';
  readonly interval: number;
  lastData: KanbanData = emptyKanbanData();
  lastFetch = 0;
  disposed = false;
  private timer: TimerId | undefined;
  private inFlight: Promise<void> | null = null;
  private abort: AbortController | null = null;
  private readonly onData: (data: KanbanData) => void;
  private readonly onError: (message: string) => void;
  private readonly fetchImpl: Fetch;
  private readonly clock: Clock;
  private readonly timeoutMs: number;
  private readonly maxBytes: number;

  constructor(options: KanbanBridgeOptions) {
    this.endpoint = (options.endpoint ?? readKanbanEndpoint({ storage: options.storage })).trim();
    this.source = this.endpoint === '' ? 'disabled' : 'remote';
    this.interval = options.interval ?? KANBAN_POLL_MS;
    this.onData = options.onData ?? (() => {});
    this.onError = options.onError ?? (() => {});
    this.fetchImpl = options.fetch;
    this.clock = options.clock;
    this.timeoutMs = options.timeoutMs ?? KANBAN_TIMEOUT_MS;
    this.maxBytes = options.maxBytes ?? KANBAN_MAX_BYTES;
  }

  start(): void {
    // without an address there is nothing to poll for this whole page load
    if (this.disposed || this.source === 'disabled' || this.timer !== undefined) return;
    void this.fetchNow();
    this.timer = this.clock.setInterval(() => void this.fetchNow(), this.interval);
  }

  stop(): void {
    if (this.timer !== undefined) this.clock.clearInterval(this.timer);
    this.timer = undefined;
  }

  dispose(): void {
    this.disposed = true;
    this.stop();
    this.abort?.abort();
  }

  // While a fetch runs, further calls share it instead of starting another.
  fetchNow(): Promise<void> {
    if (this.disposed || this.source === 'disabled') return Promise.resolve();
    if (this.inFlight) return this.inFlight;
    this.inFlight = this.fetchOnce().finally(() => {
      this.inFlight = null;
    });
    return this.inFlight;
  }

  private async fetchOnce(): Promise<void> {
    const abort = new AbortController();
    this.abort = abort;
    let timedOut = false;
    const giveUp = this.clock.setTimeout(() => {
      timedOut = true;
      abort.abort();
    }, this.timeoutMs);
    let data: KanbanData;
    try {
      data = await this.download(abort.signal);
    } catch (error) {
      // A refused answer (too large, wrong status, unreadable) may still be arriving: reading
      // no further does not stop the network's download, aborting the request does.
      abort.abort();
      if (this.disposed) return;
      const message = timedOut ? `no answer within ${this.timeoutMs} ms` : errorMessage(error);
      console.warn('[KanbanBridge] fetch error:', message);
      this.onError(message);
      return;
    } finally {
      this.clock.clearTimeout(giveUp);
      this.abort = null;
    }
    if (this.disposed) return;
    this.lastData = data;
    this.lastFetch = this.clock.now();
    this.onData(data);
  }

  private async download(signal: AbortSignal): Promise<KanbanData> {
    const response = await this.fetchImpl(this.endpoint, {
      method: 'GET',
      headers: { Accept: 'application/json' },
      cache: 'no-store',
      signal,
    });
    if (response.status < 200 || response.status > 299) {
      void response.body?.cancel().catch(() => {});
      throw new FeedError(`HTTP ${response.status}`);
    }
    const text = await readLimited(response, this.maxBytes);
    let doc: unknown;
    try {
      doc = JSON.parse(text);
    } catch (error) {
      throw new FeedError(`invalid JSON: ${errorMessage(error)}`);
    }
    const parsed = parseKanbanData(doc);
    if (!parsed.ok) throw new FeedError(parsed.error);
    return parsed.data;
  }
}

// Reads the body as UTF-8 text, refusing it as soon as it grows past the limit.
async function readLimited(response: Response, maxBytes: number): Promise<string> {
  const tooLarge = () => new FeedError(`response larger than ${maxBytes} bytes`);
  const declared = Number(response.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > maxBytes) {
    void response.body?.cancel().catch(() => {});
    throw tooLarge();
  }
  if (!response.body) {
    const text = await response.text();
    if (new TextEncoder().encode(text).byteLength > maxBytes) throw tooLarge();
    return text;
  }
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let size = 0;
  let text = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > maxBytes) {
      void reader.cancel().catch(() => {});
      throw tooLarge();
    }
    text += decoder.decode(value, { stream: true });
  }
  return text + decoder.decode();
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}
