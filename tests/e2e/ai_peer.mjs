// A real OpenAI-compatible endpoint for tests: mock-llm on 127.0.0.1, answering every chat
// completion with ANSWER (streamed as mock-llm streams), behind a small loopback front that
// answers the CORS preflight, as a user's own endpoint must for the main window to reach it.
// mock-llm alone answers no preflight, so its own address stands for an endpoint without CORS.
//
//   node ai_peer.mjs "answer text"
// prints one JSON line {"front": port, "llm": port} once both listen, and runs until stdin
// closes or it is terminated. GET /__seen on the front lists the bodies of the POSTs it passed.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const mockLlm = resolve(here, '../../pages/node_modules/@dwmkerr/mock-llm/dist/main.js');
const answer = process.argv[2] ?? 'ok';

function freePort() {
  return new Promise((done, fail) => {
    const probe = net.createServer();
    probe.once('error', fail);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

const folder = mkdtempSync(join(tmpdir(), 'ai-peer-'));
const config = join(folder, 'mock-llm.yaml');
const completion = JSON.stringify({
  id: 'chatcmpl-test',
  object: 'chat.completion',
  model: 'test',
  choices: [{ message: { role: 'assistant', content: answer }, finish_reason: 'stop' }],
});
writeFileSync(
  config,
  [
    'streaming:',
    '  chunkSize: 8',
    '  chunkIntervalMs: 20',
    'rules:',
    '  - path: "/v1/chat/completions"',
    '    method: "POST"',
    '    match: "@"',
    '    response:',
    '      status: 200',
    `      content: ${JSON.stringify(completion)}`,
    '',
  ].join('\n'),
);

const llmPort = await freePort();
const llm = spawn(process.execPath, [mockLlm, '--config', config], {
  env: { ...process.env, HOST: '127.0.0.1', PORT: String(llmPort) },
  stdio: ['ignore', 'ignore', 'inherit'],
});
const stop = () => {
  llm.kill();
  rmSync(folder, { recursive: true, force: true });
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
process.stdin.on('end', stop);
process.stdin.resume();
llm.on('exit', (code) => {
  console.error(`mock-llm exited with ${code}`);
  process.exit(1);
});

for (let ready = false; !ready; ) {
  ready = await new Promise((done) => {
    http
      .get({ host: '127.0.0.1', port: llmPort, path: '/health' }, (res) => {
        res.resume();
        done(res.statusCode === 200);
      })
      .on('error', () => done(false));
  });
  if (!ready) await new Promise((r) => setTimeout(r, 100));
}

const cors = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'POST, OPTIONS',
  'Access-Control-Allow-Headers': 'Content-Type',
};
const seen = [];
const front = http.createServer((req, res) => {
  if (req.method === 'OPTIONS') {
    res.writeHead(204, cors).end();
    return;
  }
  if (req.method === 'GET' && req.url === '/__seen') {
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(seen));
    return;
  }
  const parts = [];
  req.on('data', (part) => parts.push(part));
  req.on('end', () => {
    const body = Buffer.concat(parts);
    seen.push(body.toString('utf8'));
    const upstream = http.request(
      { host: '127.0.0.1', port: llmPort, path: req.url, method: req.method, headers: req.headers },
      (answerStream) => {
        res.writeHead(answerStream.statusCode ?? 502, { ...answerStream.headers, ...cors });
        answerStream.pipe(res);
      },
    );
    upstream.on('error', () => res.writeHead(502, cors).end());
    upstream.end(body);
  });
});
front.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ front: front.address().port, llm: llmPort })}\n`);
});
