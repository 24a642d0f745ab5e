// @vitest-environment node
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  STREAM_BODY_LIMIT_BYTES,
  STREAM_LIMIT_BYTES,
  SYSTEM_PROMPT,
  streamChatCompletion,
} from './streamChatCompletion';

// A loopback endpoint that answers each path with a script of writes; every request it saw is
// kept, and `closed` notes which paths saw the client hang up before the script ended.
// `forever` writes its text again and again, `every` ms apart, until the client hangs up.
type Step = string | Buffer | { pause: number } | { forever: string; every: number } | 'hold';
interface Seen {
  method: string;
  path: string;
  headers: IncomingMessage['headers'];
  body: string;
}
const seen: Seen[] = [];
const closed = new Set<string>();
// The endpoint sees the hang-up once the client's socket closes; on a busy machine running
// every suite at once that can take seconds.
const hungUp = (path: string) => expect.poll(() => closed.has(path), { timeout: 15_000 }).toBe(true);
const scripts: Record<string, { status?: number; steps: Step[] }> = {};
let server: Server;
let base = '';

const chunk = (content: string) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n`;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function play(path: string, res: ServerResponse) {
  const script = scripts[path];
  if (!script) {
    res.writeHead(404).end();
    return;
  }
  if (script.steps[0] === 'hold') return; // never answers the head
  res.writeHead(script.status ?? 200, { 'Content-Type': 'text/event-stream' });
  res.flushHeaders();
  for (const step of script.steps) {
    if (res.destroyed) return;
    if (step === 'hold') return;
    if (typeof step === 'object' && 'forever' in step) {
      while (!res.destroyed) {
        if (!res.write(step.forever)) await new Promise((resolve) => res.once('drain', resolve));
        await sleep(step.every);
      }
      return;
    }
    if (typeof step === 'object' && 'pause' in step) await sleep(step.pause);
    else res.write(step);
    // Separate writes reach the client as separate chunks.
    await sleep(15);
  }
  res.end();
}

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (part: string) => (body += part));
    req.on('end', () => {
      const path = req.url ?? '';
      seen.push({ method: req.method ?? '', path, headers: req.headers, body });
      res.on('close', () => {
        if (!res.writableEnded) closed.add(path);
      });
      void play(path, res);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(async () => {
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
});

async function collect(path: string, steps: Step[], status?: number, silenceMs?: number) {
  scripts[path] = { status, steps };
  const pieces: string[] = [];
  await streamChatCompletion(`${base}${path}`, 'DeepSeek-V3.2', [{ role: 'user', content: '你好' }], (p) => pieces.push(p), {
    silenceMs,
  });
  return pieces;
}

describe('streamChatCompletion', () => {
  it('sends the system prompt and the body in its key order, with only a JSON content type', async () => {
    await collect('/request', [chunk('ok'), 'data: [DONE]\n']);
    const request = seen.find((s) => s.path === '/request');
    expect(request?.method).toBe('POST');
    expect(request?.headers['content-type']).toBe('application/json');
    expect(request?.headers.authorization).toBeUndefined();
    expect(request?.body).toBe(
      JSON.stringify({
        model: 'DeepSeek-V3.2',
        messages: [
          { role: 'system', content: SYSTEM_PROMPT },
          { role: 'user', content: '你好' },
        ],
        max_tokens: 2000,
        stream: true,
      }),
    );
    expect(SYSTEM_PROMPT.split('\n')).toHaveLength(6);
    expect(SYSTEM_PROMPT.endsWith('\n')).toBe(false);
  });

  const split = Buffer.from(chunk('今天先处理逾期任务'));
  const cut = split.indexOf(Buffer.from('逾')) + 1; // inside the three bytes of one character
  const line = chunk('半行');
  it.each<[string, Step[], string[]]>([
    ['a character split across chunks', [split.subarray(0, cut), split.subarray(cut), 'data: [DONE]\n'], ['今天先处理逾期任务']],
    ['a JSON line split across chunks', [line.slice(0, 12), line.slice(12), 'data: [DONE]\n'], ['半行']],
    ['CRLF line ends', [chunk('一').replace('\n', '\r\n'), chunk('二').replace('\n', '\r\n'), 'data: [DONE]\r\n'], ['一', '二']],
    [
      'comments, event lines, "data:" without a space and malformed events',
      [': keep-alive\n', 'event: message\n', 'data:{"choices":[{"delta":{"content":"x"}}]}\n', 'data: {broken\n', 'data: {"choices":[]}\n', chunk(''), chunk('留下'), '\n', 'data: [DONE]\n'],
      ['留下'],
    ],
    ['text after [DONE] in the same chunk', [chunk('前') + 'data: [DONE]\n' + chunk('后')], ['前']],
    ['no [DONE]: the body ends the answer; an unfinished last line is dropped', [chunk('有'), chunk('尾').trimEnd()], ['有']],
  ])('reads %s', async (name, steps, expected) => {
    expect(await collect(`/read-${name.length}`, steps)).toEqual(expected);
  });

  it('stops reading at [DONE] even when the endpoint keeps the stream open', async () => {
    expect(await collect('/done-held', [chunk('完'), 'data: [DONE]\n', 'hold'])).toEqual(['完']);
    await hungUp('/done-held');
  });

  it.each<[string, Step[], number | undefined, string]>([
    ['a 4xx status', ['{"error":"bad key"}'], 401, 'Chat API error: 401'],
    ['a 5xx status', [], 503, 'Chat API error: 503'],
    ['an empty 2xx body', [], 200, 'AI endpoint sent no event stream'],
    ['a 2xx error document without events', ['{"error":{"message":"quota"}}\n'], 200, 'AI endpoint sent no event stream'],
  ])('fails on %s', async (_name, steps, status, message) => {
    await expect(collect(`/fail-${status}-${steps.length}`, steps, status)).rejects.toThrow(message);
  });

  it('fails for a blank endpoint without sending anything', async () => {
    const before = seen.length;
    await expect(streamChatCompletion('   ', 'm', [], () => undefined)).rejects.toThrow('AI endpoint is not configured');
    expect(seen.length).toBe(before);
  });

  it('fails when the endpoint never answers, or falls silent mid-stream', async () => {
    await expect(collect('/silent-head', ['hold'], 200, 300)).rejects.toThrow('AI endpoint silent');
    const pieces: string[] = [];
    scripts['/silent-body'] = { steps: [chunk('开头'), 'hold'] };
    await expect(
      streamChatCompletion(`${base}/silent-body`, 'm', [], (p) => pieces.push(p), { silenceMs: 300 }),
    ).rejects.toThrow('AI endpoint silent');
    expect(pieces).toEqual(['开头']);
    await hungUp('/silent-body');
  });

  it('stops and hangs up when the caller aborts', async () => {
    scripts['/abort'] = { steps: [chunk('一半'), 'hold'] };
    const controller = new AbortController();
    const running = streamChatCompletion(`${base}/abort`, 'm', [], () => controller.abort(), { signal: controller.signal });
    await expect(running).rejects.toThrow();
    await hungUp('/abort');
  });

  it('fails on an event line or an answer past 1 MiB', async () => {
    const long = 'x'.repeat(STREAM_LIMIT_BYTES / 4);
    await expect(collect('/long-line', ['data: ', long, long, long, long, long])).rejects.toThrow('AI event line exceeds 1 MiB');
    await hungUp('/long-line');
    // Five lines of 256 KiB each: every line is fine, their sum is not.
    const quarter = chunk('字'.repeat(STREAM_LIMIT_BYTES / 12));
    await expect(collect('/long-answer', [quarter, quarter, quarter, quarter, quarter])).rejects.toThrow(
      'AI answer exceeds 1 MiB',
    );
  }); // megabytes through a busy machine: the default 30 s

  it.each<[string, string, string]>([
    ['empty events', 'data: {}\n', 'AI stream exceeds 8 MiB'],
    ['comments', ': keep-alive\n', 'AI stream exceeds 8 MiB'],
  ])('fails on an endless stream of %s past its byte bound and hangs up', async (name, text, message) => {
    const path = `/endless-${name.length}`;
    const block = text.repeat(Math.ceil(65536 / text.length));
    await expect(collect(path, [{ forever: block, every: 0 }])).rejects.toThrow(message);
    expect(STREAM_BODY_LIMIT_BYTES).toBe(8 * 1024 * 1024);
    await hungUp(path);
  });

  it('fails on a stream that keeps talking past its whole time and hangs up', async () => {
    scripts['/trickle'] = { steps: [chunk('慢'), { forever: ': keep-alive\n', every: 20 }] };
    const pieces: string[] = [];
    await expect(
      streamChatCompletion(`${base}/trickle`, 'm', [], (p) => pieces.push(p), { silenceMs: 300, wholeMs: 600 }),
    ).rejects.toThrow('AI answer took longer than 1 s');
    expect(pieces).toEqual(['慢']);
    await hungUp('/trickle');
  });
});
