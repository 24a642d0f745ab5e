import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setPageEnv } from './env';
import { SETTINGS_KEY } from './keys';
import { SettingsRecord } from './settingsRecord';
import { memoryStorage, recordingChannel, type RecordingChannel } from './testEnv';
import {
  PROTECTED_PREFIX,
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
