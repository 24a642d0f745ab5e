// Says at the top of the settings what the program cannot keep this run: changes that last only
// until it quits, or stored settings that are damaged, with a fresh start that keeps a copy.
import { useEffect, useRef, useState } from 'react';
import { nativeCommands, readStorageState, type StorageState } from '../../shared/model';
import { relaunch } from '../../shared/host/process';
import { errorText } from './updateFlow';

export const SESSION_ONLY_NOTE = '设置无法保存到磁盘，本次的更改只保留到程序退出';
export const DAMAGED_NOTE = '保存的设置已损坏，更改无法保留';
export const FRESH_START_LABEL = '重新开始（保留原有数据的副本）';

export function StorageNotice() {
  const [state, setState] = useState<StorageState | null>(null);
  const [outcome, setOutcome] = useState({ text: '', failed: false });
  const [busy, setBusy] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    nativeCommands.getStorageState().then(
      (answer) => live.current && setState(readStorageState(answer)),
      () => undefined,
    );
    return () => {
      live.current = false;
    };
  }, []);

  if (!state || (!state.sessionOnly && state.damaged.length === 0 && !outcome.text)) return null;

  const startAfresh = async () => {
    setBusy(true);
    try {
      const fresh = await nativeCommands.startStorageAfresh();
      if (!live.current) return;
      setState({ ...state, damaged: [] });
      setOutcome({ text: `原有数据已保存在 ${fresh.copy}` + (fresh.restart ? '，正在重新启动…' : ''), failed: false });
      if (fresh.restart) await relaunch();
    } catch (error) {
      if (live.current) setOutcome({ text: '重新开始失败: ' + errorText(error), failed: true });
    } finally {
      if (live.current) setBusy(false);
    }
  };

  return (
    <section className="card sp-card sp-storage" aria-label="存储" role="status">
      {state.sessionOnly && <p className="sp-storage-note">{SESSION_ONLY_NOTE}</p>}
      {state.damaged.length > 0 && (
        <>
          <p className="sp-storage-note">{DAMAGED_NOTE}</p>
          <ul className="sp-storage-list">
            {state.damaged.map((piece) => (
              <li key={piece}>{`${state.folder}/${piece}`}</li>
            ))}
          </ul>
          <button type="button" className="sp-storage-button" disabled={busy} onClick={() => void startAfresh()}>
            {FRESH_START_LABEL}
          </button>
        </>
      )}
      {state.notice && <p className="sp-note">{state.notice}</p>}
      {outcome.text && (
        <p className="sp-storage-message" data-tone={outcome.failed ? 'failure' : undefined}>
          {outcome.text}
        </p>
      )}
    </section>
  );
}
