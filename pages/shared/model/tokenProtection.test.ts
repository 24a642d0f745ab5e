import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setPageEnv } from './env';
import { SETTINGS_KEY } from './keys';
import { SettingsRecord } from './settingsRecord';
import { memoryStorage, recordingChannel, type RecordingChannel } from './testEnv';
import {
  PROTECTED_PREFIX,
  SEALED_FOR_KEY_PREFIX,
  forgetNativeTokenKey,
  isCurrentProtection,
  nativeKeyStore,
  protectNotionToken,
  revealNotionToken,
  setOlderTokenKeyStore,
  setTokenKeyStore,
  tokenKeyStoreKind,
  indexedDbKeyStore,
  type TokenKeyStore,
} from './tokenProtection';

const KEY = btoa(String.fromCharCode(...Array.from({ length: 32 }, (_, i) => i + 1)));
const EARLIER = btoa(String.fromCharCode(...Array.from({ length: 32 }, (_, i) => 100 + i)));

function memoryKeyStore(): TokenKeyStore {
  let kept: CryptoKey | null = null;
  return {
    load: async () => kept,
    keep: async (key) => (kept ??= key),
  };
}

describe('the token sealed with the key from the native side', () => {
  let channel: RecordingChannel;
  beforeEach(() => {
    forgetNativeTokenKey();
    setTokenKeyStore(nativeKeyStore);
    channel = recordingChannel({ get_token_key: () => ({ key: KEY, store: 'secret-service' }) });
    setPageEnv({ storage: memoryStorage(), channel, clock: { now: () => 0 } });
  });
  afterEach(() => {
    setPageEnv(null);
    setOlderTokenKeyStore(indexedDbKeyStore);
  });

  it('round-trips, asks for the key once per page load and cannot give the key out', async () => {
    const sealed = await protectNotionToken('secret_abc');
    expect(sealed.startsWith(PROTECTED_PREFIX)).toBe(true);
    expect(isCurrentProtection(sealed)).toBe(true);
    expect(sealed).not.toContain('secret_abc');
    expect(await revealNotionToken(sealed)).toBe('secret_abc');
    expect(channel.calls.filter((c) => c.cmd === 'get_token_key')).toHaveLength(1);
    const key = await nativeKeyStore.load();
    await expect(crypto.subtle.exportKey('raw', key!)).rejects.toThrow();
    expect(await tokenKeyStoreKind()).toBe('secret-service');
  });

  it('cannot be revealed with another key, and a failed key answer is asked again', async () => {
    const sealed = await protectNotionToken('secret_abc');
    forgetNativeTokenKey();
    const other = btoa(String.fromCharCode(...Array.from({ length: 32 }, () => 7)));
    channel.handlers.get_token_key = () => ({ key: other, store: 'key-file' });
    await expect(revealNotionToken(sealed)).rejects.toThrow();
    expect(await tokenKeyStoreKind()).toBe('key-file');

    forgetNativeTokenKey();
    channel.handlers.get_token_key = () => {
      throw new Error('no key');
    };
    await expect(protectNotionToken('x')).rejects.toThrow('no key');
    channel.handlers.get_token_key = () => ({ key: KEY, store: 'secret-service' });
    expect(await revealNotionToken(sealed)).toBe('secret_abc');
  });

  it('seals for a key out of reach instead of making one, and seals again once it is reached', async () => {
    // The native side's part (X25519 to the key's public half) stands in as a reversible text;
    // the point here is who is asked, and what lands in storage.
    channel.handlers.get_token_key = () => ({ key: null, store: 'secret-service', folded: [], sealable: true });
    channel.handlers.seal_notion_token = ({ token }) => `${SEALED_FOR_KEY_PREFIX}${btoa(String(token))}`;
    channel.handlers.open_notion_token = () => {
      throw new Error('the token key cannot be reached');
    };
    const away = await protectNotionToken('secret_run_two');
    expect(away.startsWith(SEALED_FOR_KEY_PREFIX)).toBe(true);
    await expect(revealNotionToken(away)).rejects.toThrow('cannot be reached');
    // An answer without a key is not kept: the key is asked for again next time.
    await protectNotionToken('secret_run_two');
    expect(channel.calls.filter((c) => c.cmd === 'get_token_key')).toHaveLength(2);

    channel.handlers.get_token_key = () => ({ key: KEY, store: 'secret-service', folded: [], sealable: true });
    channel.handlers.open_notion_token = ({ sealed }) => atob(String(sealed).slice(SEALED_FOR_KEY_PREFIX.length));
    const storage = memoryStorage({ [SETTINGS_KEY]: JSON.stringify({ notionToken: away, accent: 'pink' }) });
    const record = new SettingsRecord({ storage, channel, clock: { now: () => 0 } });
    expect((await record.ready).notionToken).toBe('secret_run_two');
    await record.flushed();
    const stored = JSON.parse(storage.items.get(SETTINGS_KEY)!) as { notionToken: string; accent: string };
    expect(stored.accent).toBe('pink');
    expect(stored.notionToken.startsWith(PROTECTED_PREFIX)).toBe(true);
    expect(isCurrentProtection(stored.notionToken)).toBe(true);
    expect(await revealNotionToken(stored.notionToken)).toBe('secret_run_two');
  });

  it('opens what an earlier key sealed and seals it again under the current key', async () => {
    channel.handlers.get_token_key = () => ({ key: EARLIER, store: 'key-file', folded: [], sealable: false });
    const byEarlier = await protectNotionToken('secret_from_the_key_file');
    forgetNativeTokenKey();
    channel.handlers.get_token_key = () => ({ key: KEY, store: 'secret-service', folded: [EARLIER], sealable: true });
    expect(isCurrentProtection(byEarlier)).toBe(true);
    expect(await revealNotionToken(byEarlier)).toBe('secret_from_the_key_file');
    expect(isCurrentProtection(byEarlier)).toBe(false);

    const storage = memoryStorage({ [SETTINGS_KEY]: JSON.stringify({ notionToken: byEarlier }) });
    const record = new SettingsRecord({ storage, channel, clock: { now: () => 0 } });
    expect((await record.ready).notionToken).toBe('secret_from_the_key_file');
    await record.flushed();
    const resealed = (JSON.parse(storage.items.get(SETTINGS_KEY)!) as { notionToken: string }).notionToken;
    expect(resealed).not.toBe(byEarlier);
    forgetNativeTokenKey();
    channel.handlers.get_token_key = () => ({ key: KEY, store: 'secret-service', folded: [], sealable: true });
    expect(await revealNotionToken(resealed)).toBe('secret_from_the_key_file');
  });

  it('still reads the older IndexedDB form and moves it to the current one', async () => {
    const older = memoryKeyStore();
    setTokenKeyStore(older);
    const oldSealed = (await protectNotionToken('secret_old')).replace(PROTECTED_PREFIX, 'tovelin-protected:v1:');
    setTokenKeyStore(nativeKeyStore);
    setOlderTokenKeyStore(older);
    expect(await revealNotionToken(oldSealed)).toBe('secret_old');

    const storage = memoryStorage({ [SETTINGS_KEY]: JSON.stringify({ notionToken: oldSealed, theme: 'light' }) });
    const forgetOlder = vi.fn(async () => {});
    const record = new SettingsRecord(
      { storage, channel, clock: { now: () => 0 } },
      { protect: protectNotionToken, reveal: revealNotionToken, isCurrent: isCurrentProtection, forgetOlder },
    );
    expect((await record.ready).notionToken).toBe('secret_old');
    await record.flushed();
    const stored = JSON.parse(storage.items.get(SETTINGS_KEY)!) as { notionToken: string; theme: string };
    expect(stored.theme).toBe('light');
    expect(isCurrentProtection(stored.notionToken)).toBe(true);
    expect(await revealNotionToken(stored.notionToken)).toBe('secret_old');
    expect(forgetOlder).toHaveBeenCalledTimes(1);
  });
});
