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

// The agenda's advice for one visit of the page: one request at a time, asked for by itself
// once when the page is shown (when `askOnShow` says so), cancelled when the page is left.
export function useAdvice(prompt: () => string, askOnShow: () => boolean): Advice {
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
  useEffect(() => {
    const controller = new AbortController();
    visit.current = controller;
    if (latestAsk.current()) request();
    return () => {
      controller.abort();
      visit.current = null;
      busy.current = false;
    };
  }, [request]);

  return { text, loading, dismissed, request, dismiss: useCallback(() => setDismissed(true), []) };
}
