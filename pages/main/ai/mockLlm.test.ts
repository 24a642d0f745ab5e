// @vitest-environment node
import { spawn, type ChildProcess } from 'node:child_process';
import { createInterface } from 'node:readline';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SYSTEM_PROMPT, streamChatCompletion } from './streamChatCompletion';

// mock-llm, a real OpenAI-compatible server, behind the loopback CORS front the e2e tests use.
const ANSWER = '先处理逾期的「周报」，约 30 分钟；再推进今日截止的评审。';
let peer: ChildProcess;
let front = '';
let llm = '';

beforeAll(async () => {
  peer = spawn(process.execPath, [resolve(import.meta.dirname, '../../../tests/e2e/ai_peer.mjs'), ANSWER], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const first = await new Promise<string>((done) => createInterface({ input: peer.stdout! }).once('line', done));
  const ports = JSON.parse(first) as { front: number; llm: number };
  front = `http://127.0.0.1:${ports.front}`;
  llm = `http://127.0.0.1:${ports.llm}`;
}, 30_000);

afterAll(() => {
  peer.kill();
});

describe('streamChatCompletion against mock-llm', () => {
  it('collects the streamed answer whole and in order', async () => {
    const pieces: string[] = [];
    await streamChatCompletion(`${front}/v1/chat/completions`, 'DeepSeek-V3.2', [{ role: 'user', content: '建议' }], (p) =>
      pieces.push(p),
    );
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.join('')).toBe(ANSWER);
    const seen = (await (await fetch(`${front}/__seen`)).json()) as string[];
    const body = JSON.parse(seen.at(-1)!) as { messages: { content: string }[] };
    expect(body.messages[0]?.content).toBe(SYSTEM_PROMPT);
  });

  it('only the front answers the preflight a page needs', async () => {
    const preflight = (base: string) =>
      fetch(`${base}/v1/chat/completions`, {
        method: 'OPTIONS',
        headers: { Origin: 'tovelin://localhost', 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type' },
      });
    const fronted = await preflight(front);
    expect(fronted.headers.get('access-control-allow-origin')).toBe('*');
    expect(fronted.headers.get('access-control-allow-headers')?.toLowerCase()).toContain('content-type');
    expect((await preflight(llm)).headers.get('access-control-allow-origin')).toBeNull();
  });
});
