// One streamed request to the user's OpenAI-compatible chat-completions endpoint, sent from the
// page itself. The answer arrives as server-sent "data: " lines; each piece of text goes to
// `onDelta` in order.

export interface ChatMessage {
  role: 'system' | 'user';
  content: string;
}

export interface StreamOptions {
  // Cancels the request and the reading (the calling view went away).
  signal?: AbortSignal;
  // How long the endpoint may stay silent: before the response head, and between body chunks.
  silenceMs?: number;
  // How long the whole answer may take, however busy the endpoint keeps the stream.
  wholeMs?: number;
}

export const SYSTEM_PROMPT = [
  '你是 Tovelin AI 助手，一个 PM 桌面助手的内置 AI。',
  '你帮助用户管理任务、写日报、回答问题。',
  '请用简洁专业的中文回复。',
  '当用户说 /todo 时，帮他们创建任务。',
  '当用户说 /report 时，帮他们生成日报。',
  '当用户说 /help 时，列出可用指令。',
].join('\n');

const SILENCE_MS = 60_000;
// A 2000-token answer takes a minute or two even from a slow local model.
const WHOLE_MS = 300_000;
// Neither one event line nor the whole answer may grow past this.
export const STREAM_LIMIT_BYTES = 1024 * 1024;
// Nor may the stream itself, whatever its events carry (empty events and comments too): an
// answer of 2000 tokens is a few hundred kilobytes of events.
export const STREAM_BODY_LIMIT_BYTES = 8 * 1024 * 1024;
const LF = 0x0a;
const utf8 = new TextEncoder();

export function chatRequestBody(model: string, messages: ChatMessage[]): string {
  return JSON.stringify({
    model,
    messages: [{ role: 'system', content: SYSTEM_PROMPT }, ...messages],
    max_tokens: 2000,
    stream: true,
  });
}

// The text piece an event's JSON carries, or null for anything else.
function deltaOf(data: string): string | null {
  let chunk: unknown;
  try {
    chunk = JSON.parse(data);
  } catch {
    return null;
  }
  const choices = (chunk as { choices?: unknown } | null)?.choices;
  const first: unknown = Array.isArray(choices) ? choices[0] : undefined;
  const content = (first as { delta?: { content?: unknown } } | undefined)?.delta?.content;
  return typeof content === 'string' && content !== '' ? content : null;
}

function joined(parts: readonly Uint8Array[], length: number): Uint8Array {
  if (parts.length === 1 && parts[0]) return parts[0];
  const out = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

export async function streamChatCompletion(
  endpoint: string,
  model: string,
  messages: ChatMessage[],
  onDelta: (text: string) => void,
  options: StreamOptions = {},
): Promise<void> {
  if (endpoint.trim() === '') throw new Error('AI endpoint is not configured');
  const silenceMs = options.silenceMs ?? SILENCE_MS;
  const wholeMs = options.wholeMs ?? WHOLE_MS;
  const outer = options.signal;
  outer?.throwIfAborted();

  const controller = new AbortController();
  const stopFromCaller = () => controller.abort(outer?.reason);
  outer?.addEventListener('abort', stopFromCaller, { once: true });
  let timer: ReturnType<typeof setTimeout> | undefined;
  const armSilenceTimer = () => {
    clearTimeout(timer);
    timer = setTimeout(
      () => controller.abort(new Error(`AI endpoint silent for ${Math.round(silenceMs / 1000)} s`)),
      silenceMs,
    );
  };

  const wholeTimer = setTimeout(
    () => controller.abort(new Error(`AI answer took longer than ${Math.round(wholeMs / 1000)} s`)),
    wholeMs,
  );

  let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
  try {
    armSilenceTimer();
    const response = await fetch(endpoint, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: chatRequestBody(model, messages),
      signal: controller.signal,
    });
    if (response.status < 200 || response.status > 299) throw new Error(`Chat API error: ${response.status}`);
    if (!response.body) throw new Error('No response body');
    reader = response.body.getReader();

    // Lines are cut at the byte level: a line feed byte never sits inside a UTF-8 sequence, so
    // every complete line decodes whole even when a character was split between chunks.
    const decoder = new TextDecoder();
    // The unfinished line so far, as the chunk pieces it came in.
    let pending: Uint8Array[] = [];
    let pendingBytes = 0;
    let answerBytes = 0;
    let streamBytes = 0;
    let sawEvent = false;
    for (;;) {
      armSilenceTimer();
      const { done, value } = await reader.read();
      if (done) break;
      streamBytes += value.length;
      if (streamBytes > STREAM_BODY_LIMIT_BYTES) throw new Error('AI stream exceeds 8 MiB');
      let start = 0;
      for (let end = value.indexOf(LF); end !== -1; end = value.indexOf(LF, start)) {
        pending.push(value.subarray(start, end));
        pendingBytes += end - start;
        start = end + 1;
        if (pendingBytes > STREAM_LIMIT_BYTES) throw new Error('AI event line exceeds 1 MiB');
        const line = decoder.decode(joined(pending, pendingBytes)).trim();
        pending = [];
        pendingBytes = 0;
        if (!line.startsWith('data: ')) continue;
        sawEvent = true;
        const data = line.slice(6);
        if (data === '[DONE]') {
          void reader.cancel().catch(() => undefined);
          return;
        }
        const piece = deltaOf(data);
        if (piece === null) continue;
        answerBytes += utf8.encode(piece).length;
        if (answerBytes > STREAM_LIMIT_BYTES) throw new Error('AI answer exceeds 1 MiB');
        onDelta(piece);
      }
      if (start < value.length) {
        pending.push(value.subarray(start));
        pendingBytes += value.length - start;
        if (pendingBytes > STREAM_LIMIT_BYTES) throw new Error('AI event line exceeds 1 MiB');
      }
    }
    // A 2xx body without a single event is an error page or an endpoint that ignored `stream`.
    if (!sawEvent) throw new Error('AI endpoint sent no event stream');
  } catch (err) {
    if (reader) void reader.cancel().catch(() => undefined);
    // An abort rejects with its reason: the silence error, or the caller's.
    throw controller.signal.aborted && controller.signal.reason !== undefined ? controller.signal.reason : err;
  } finally {
    clearTimeout(timer);
    clearTimeout(wholeTimer);
    outer?.removeEventListener('abort', stopFromCaller);
  }
}
