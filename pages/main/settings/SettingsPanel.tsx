import { useEffect, useRef, useState, type ReactNode } from 'react';
import { disable as disableAutostart, enable as enableAutostart, isEnabled as autostartEnabled } from '../../shared/host/autostart';
import { IconCheck } from '../../shared/icons';
import {
  interactionModeDescriptions,
  interactionModeLabels,
  nativeCommands,
  pageEvents,
  readInteractionMode,
  readKanbanEndpoint,
  writeInteractionMode,
  writeKanbanEndpoint,
  type WindowInteractionMode,
} from '../../shared/model';
import { tokenKeyStoreKind } from '../../shared/model/tokenProtection';
import { useMainWindowStore } from '../store';
import {
  accentChoices,
  aiModelChoices,
  DEFAULT_TRANSPARENCY,
  fontSizeChoices,
  modeChoices,
  themeChoices,
  TRANSPARENCY_MAX,
} from './choices';
import { StorageNotice } from './StorageNotice';
import { checkAndInstallUpdate, errorText, programVersion } from './updateFlow';
import './settings.css';

export const KEY_FILE_NOTE = '未检测到系统密钥服务，Token 的密钥保存在本机的私有文件中';

export const AUTOSTART_MESSAGE_MS = 3000;
export const AUTOSTART_ERROR_MS = 5000;
export const UPDATE_MESSAGE_MS = 8000;

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="card card-enter sp-card" aria-label={title}>
      <h3 className="sp-caption">{title}</h3>
      {children}
    </section>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="sp-field">
      <span className="sp-label">{label}</span>
      {children}
    </div>
  );
}

function ChoiceRow<T extends string>({
  group,
  choices,
  current,
  onChoose,
  small,
}: {
  group: string;
  choices: readonly { id: T; label: string; size?: string }[];
  current: string;
  onChoose: (id: T) => void;
  small?: boolean;
}) {
  return (
    <div className="sp-choices" role="radiogroup" aria-label={group} data-group={group}>
      {choices.map((choice) => (
        <button
          key={choice.id}
          type="button"
          role="radio"
          aria-checked={choice.id === current}
          data-choice={choice.id}
          className={'sp-choice' + (choice.id === current ? ' chosen' : '') + (small ? ' small' : '')}
          style={choice.size ? { fontSize: choice.size } : undefined}
          onClick={() => onChoose(choice.id)}
        >
          {choice.label}
        </button>
      ))}
    </div>
  );
}

export function SettingsPanel() {
  const settings = useMainWindowStore((s) => s.settings);
  const notionConnected = useMainWindowStore((s) => s.notionConnected);
  const updateSettings = useMainWindowStore((s) => s.updateSettings);
  const requestSync = useMainWindowStore((s) => s.requestSync);

  // Typed values reach the store only through "保存设置"; a stored change resets them.
  const [token, setToken] = useState(settings.notionToken);
  const [endpoint, setEndpoint] = useState(settings.aiEndpoint);
  const [model, setModel] = useState(settings.aiModel);
  useEffect(() => setToken(settings.notionToken), [settings.notionToken]);
  useEffect(() => setEndpoint(settings.aiEndpoint), [settings.aiEndpoint]);
  useEffect(() => setModel(settings.aiModel), [settings.aiModel]);

  const [mode, setMode] = useState<WindowInteractionMode>(() => readInteractionMode());
  const [kanban, setKanban] = useState(() => readKanbanEndpoint());
  const [autostart, setAutostart] = useState(false);
  const [message, setMessage] = useState({ text: '', failed: false });
  const [checking, setChecking] = useState(false);
  const [version, setVersion] = useState<string | null>(null);
  // Where no secret service answers, the token's key lives in a file of the user's: say so.
  const [keyInFile, setKeyInFile] = useState(false);
  useEffect(() => {
    let current = true;
    tokenKeyStoreKind().then(
      (kind) => current && setKeyInFile(kind === 'key-file'),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, []);

  // Each message clears whatever is showing when its own timer fires.
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const show = (text: string, failed = false) => {
    if (live.current) setMessage({ text, failed });
  };
  const clearLater = (ms: number) => setTimeout(() => show(''), ms);

  useEffect(() => {
    let current = true;
    // A missing binding throws at once; either way the switch stays off.
    Promise.resolve()
      .then(autostartEnabled)
      .then(
      (enabled) => current && setAutostart(enabled === true),
      () => undefined,
    );
    void programVersion().then((v) => current && setVersion(v));
    return () => {
      current = false;
    };
  }, []);

  const chooseMode = (next: WindowInteractionMode) => {
    setMode(next);
    writeInteractionMode(next);
    pageEvents.setWindowInteractionMode(next).catch(() => undefined);
  };

  const toggleAutostart = async () => {
    try {
      if (autostart) {
        await disableAutostart();
        setAutostart(false);
        show('已关闭开机自启');
      } else {
        await enableAutostart();
        setAutostart(true);
        show('已开启开机自启');
      }
      clearLater(AUTOSTART_MESSAGE_MS);
    } catch (error) {
      console.error('Autostart toggle failed:', error);
      show('自启设置失败: ' + errorText(error), true);
      clearLater(AUTOSTART_ERROR_MS);
    }
  };

  const checkUpdate = async () => {
    setChecking(true);
    try {
      await checkAndInstallUpdate(show);
    } finally {
      if (live.current) setChecking(false);
      clearLater(UPDATE_MESSAGE_MS);
    }
  };

  const clearTokenCache = () => {
    nativeCommands.clearTokenCache().then(
      () => live.current && setToken(''),
      () => undefined,
    );
  };

  const save = () => {
    // A token pasted with a line feed or blanks would load the data (the load trims it) yet
    // fail every write that passes it as stored, so it is stored trimmed.
    updateSettings({ notionToken: token.trim(), aiEndpoint: endpoint, aiModel: model });
    // A fresh load even with the token unchanged: Notion may take it again now.
    requestSync();
  };

  const transparency = typeof settings.transparency === 'number' ? settings.transparency : DEFAULT_TRANSPARENCY;

  return (
    <div className="sp-panel">
      <StorageNotice />
      <Section title="外观">
        <Field label="主题模式">
          <ChoiceRow group="主题模式" choices={themeChoices} current={settings.theme} small onChoose={(theme) => updateSettings({ theme })} />
        </Field>
        <Field label="主题色">
          <div className="sp-swatches" role="radiogroup" aria-label="主题色" data-group="主题色">
            {accentChoices.map((choice) => {
              const chosen = choice.id === settings.accent;
              return (
                <button
                  key={choice.id}
                  type="button"
                  role="radio"
                  aria-checked={chosen}
                  aria-label={choice.label}
                  data-choice={choice.id}
                  title={choice.label}
                  className={'sp-swatch' + (chosen ? ' chosen' : '')}
                  style={{ background: choice.color, color: choice.color }}
                  onClick={() => updateSettings({ accent: choice.id })}
                >
                  {chosen ? <IconCheck size={12} /> : null}
                </button>
              );
            })}
          </div>
        </Field>
        <Field label="字体大小">
          <ChoiceRow group="字体大小" choices={fontSizeChoices} current={settings.fontSize} onChoose={(fontSize) => updateSettings({ fontSize })} />
        </Field>
        <Field label="透明度">
          <div className="sp-slider-row">
            <span className="sp-slider-end">实</span>
            <input
              type="range"
              className="sp-slider"
              aria-label="透明度"
              min={0}
              max={TRANSPARENCY_MAX}
              step={1}
              value={transparency}
              onChange={(e) => updateSettings({ transparency: Number(e.target.value) })}
            />
            <span className="sp-slider-end">透</span>
            <span className="sp-slider-value">{transparency}</span>
          </div>
        </Field>
      </Section>

      <Section title="桌宠">
        <Field label="行为模式">
          <ChoiceRow
            group="行为模式"
            choices={modeChoices.map((id) => ({ id, label: interactionModeLabels[id] }))}
            current={mode}
            small
            onChoose={chooseMode}
          />
        </Field>
        <p className="sp-description">{interactionModeDescriptions[mode]}</p>
        <p className="sp-note">标准/增强仅用窗口位置做避让和物理反馈；密码、银行、隐私浏览等敏感窗口会在本机过滤。</p>
      </Section>

      <Section title="Notion 连接">
        <div className="sp-connection" data-connected={notionConnected ? 'true' : 'false'}>
          <span className="sp-connection-dot" />
          {notionConnected ? '已连接' : '未连接'}
        </div>
        <Field label="Notion Token">
          <div className="sp-token-row">
            <input
              type="password"
              className="input-field sp-input"
              aria-label="Notion Token"
              placeholder="ntn_..."
              autoComplete="off"
              spellCheck={false}
              value={token}
              onChange={(e) => setToken(e.target.value)}
            />
            <button type="button" className="sp-clear-cache" onClick={clearTokenCache}>
              清除缓存
            </button>
          </div>
        </Field>
        {keyInFile && <p className="sp-note">{KEY_FILE_NOTE}</p>}
      </Section>

      <Section title="AI 配置">
        <Field label="API 端点">
          <input
            className="input-field sp-input"
            aria-label="API 端点"
            value={endpoint}
            spellCheck={false}
            onChange={(e) => setEndpoint(e.target.value)}
          />
        </Field>
        <Field label="模型">
          <select className="input-field sp-input" aria-label="模型" value={model} onChange={(e) => setModel(e.target.value)}>
            {aiModelChoices.map((choice) => (
              <option key={choice.value} value={choice.value}>
                {choice.label}
              </option>
            ))}
          </select>
        </Field>
      </Section>

      <Section title="看板连接">
        <Field label="Quorrel 看板端点">
          <input
            className="input-field sp-input"
            aria-label="Quorrel 看板端点"
            placeholder="http://your-host:8765/kanban.json"
            spellCheck={false}
            value={kanban}
            onChange={(e) => {
              const next = e.target.value;
              setKanban(next);
              writeKanbanEndpoint(next);
              updateSettings({ kanbanEndpoint: next });
            }}
          />
        </Field>
        <p className="sp-note">运行 kanban-server.py 后填入地址</p>
      </Section>

      <Section title="通用">
        <div className="sp-row">
          <span className="sp-row-label">开机自启动</span>
          <button
            type="button"
            role="switch"
            aria-checked={autostart}
            aria-label="开机自启动"
            className={'sp-switch' + (autostart ? ' on' : '')}
            onClick={() => void toggleAutostart()}
          >
            <span className="sp-switch-knob" />
          </button>
        </div>
        <div className="sp-row">
          <span className="sp-row-label">检查更新</span>
          <button type="button" className="sp-check" disabled={checking} onClick={() => void checkUpdate()}>
            {checking ? '检查中...' : '检查'}
          </button>
        </div>
        {message.text !== '' ? (
          <p className="sp-message" role="status" data-tone={message.failed ? 'failure' : 'success'}>
            {message.text}
          </p>
        ) : null}
      </Section>

      <button type="button" className="sp-save" onClick={save}>
        保存设置
      </button>

      <footer className="sp-footer">
        <span>{version ? `Tovelin v${version}` : 'Tovelin'}</span>
        <span>React · TypeScript · WebKitGTK</span>
      </footer>
    </div>
  );
}
