import { useCallback, useEffect, useRef, useState } from 'react';
import { streamChatCompletion } from '../ai/streamChatCompletion';
import { getMainWindowStore } from '../store';

export const NO_ADVICE = '暂无建议';
export const ADVICE_FAILED = '获取建议失败，请稍后重试';

export interface Advice {
  text: string | null;
  loading: boolean;
  dismissed: boolean;
  request(): void;
  dismiss(): void;
}

// An answer worth acting on (not the empty-answer or failure text).
export const isRealAdvice = (text: string | null): text is string =>
  text !== null && text !== NO_ADVICE && text !== ADVICE_FAILED;

// The agenda's advice for one visit of the page: one request at a time, asked for by itself
// once per visit, when the visit first has data (and `askOnShow` says so then), cancelled
// when the page is left.
export function useAdvice(prompt: () => string, askOnShow: () => boolean, hasData: boolean): Advice {
  const [text, setText] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  const visit = useRef<AbortController | null>(null);
  const busy = useRef(false);
  const latestPrompt = useRef(prompt);
  latestPrompt.current = prompt;

  const request = useCallback(() => {
    const controller = visit.current;
    if (!controller || busy.current) return;
    busy.current = true;
    setLoading(true);
    setText(null);
    const { aiEndpoint, aiModel } = getMainWindowStore().getState().settings;
    let answer = '';
    const settle = (result: string) => {
      if (controller.signal.aborted) return;
      busy.current = false;
      setText(result);
      setLoading(false);
    };
    streamChatCompletion(aiEndpoint, aiModel, [{ role: 'user', content: latestPrompt.current() }], (piece) => (answer += piece), {
      signal: controller.signal,
    }).then(
      () => settle(answer === '' ? NO_ADVICE : answer),
      () => settle(ADVICE_FAILED),
    );
  }, []);

  const latestAsk = useRef(askOnShow);
  latestAsk.current = askOnShow;
  const decided = useRef(false);
  useEffect(() => {
    const controller = new AbortController();
    visit.current = controller;
    decided.current = false;
    return () => {
      controller.abort();
      visit.current = null;
      busy.current = false;
    };
  }, [request]);
  // Runs after the effect above, so the visit is open when the page mounts with data.
  useEffect(() => {
    if (!hasData || decided.current || !visit.current) return;
    decided.current = true;
    if (latestAsk.current()) request();
  }, [hasData, request]);

  return { text, loading, dismissed, request, dismiss: useCallback(() => setDismissed(true), []) };
}
