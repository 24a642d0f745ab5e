import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { SETTINGS_KEY } from './keys';
import { getStoredNotionToken, readLocalSettings } from './settings';
import {
  PROTECTED_PREFIX,
  indexedDbKeyStore,
  protectNotionToken,
  setTokenKeyStore,
  type TokenKeyStore,
} from './tokenProtection';

// The key stays a real non-extractable WebCrypto key; only where it is kept differs.
function memoryKeyStore(): TokenKeyStore & { key: CryptoKey | null } {
  const store = {
    key: null as CryptoKey | null,
    async load() {
      return store.key;
    },
    async keep(key: CryptoKey) {
      store.key ??= key;
      return store.key;
    },
  };
  return store;
}

const save = (record: unknown) => localStorage.setItem(SETTINGS_KEY, typeof record === 'string' ? record : JSON.stringify(record));

describe('getStoredNotionToken', () => {
  let keys = memoryKeyStore();
  beforeEach(() => {
    localStorage.clear();
    keys = memoryKeyStore();
    setTokenKeyStore(keys);
  });
  afterAll(() => setTokenKeyStore(indexedDbKeyStore));

  it('gives the empty text for every record without a usable token', async () => {
    const records: unknown[] = [
      'not json {',
      '[]',
      '42',
      'null',
      '"secret_text"',
      {},
      { notionToken: '' },
      { notionToken: '   \n\t ' },
      { notionToken: 123 },
      { notionToken: { value: 'secret' } },
      { notionToken: null },
      { notionToken: `${PROTECTED_PREFIX}!!!not base64` },
      { notionToken: `${PROTECTED_PREFIX}AAAA` },
    ];
    await expect(getStoredNotionToken()).resolves.toBe('');
    for (const record of records) {
      save(record);
      await expect(getStoredNotionToken(), JSON.stringify(record)).resolves.toBe('');
    }
  });

  it('reads a clear token of an older record, without its blanks', async () => {
    save({ notionToken: '  secret_legacy  ', theme: 'dark' });
    await expect(getStoredNotionToken()).resolves.toBe('secret_legacy');
  });

  it('turns the protected form back, and never stores the clear token', async () => {
    const sealed = await protectNotionToken(' secret_abc ');
    expect(sealed.startsWith(PROTECTED_PREFIX)).toBe(true);
    expect(sealed).not.toContain('secret_abc');
    expect(await protectNotionToken(' secret_abc ')).not.toBe(sealed);
    save({ notionToken: sealed });
    await expect(getStoredNotionToken()).resolves.toBe('secret_abc');
    expect(keys.key?.extractable).toBe(false);
    expect(await protectNotionToken('')).toBe('');
  });

  it('gives the empty text when the protected form cannot be turned back', async () => {
    const sealed = await protectNotionToken('secret_abc');
    const tampered = sealed.slice(0, -4) + (sealed.endsWith('AAAA') ? 'BBBB' : 'AAAA');
    for (const [name, value, store] of [
      ['tampered', tampered, keys],
      ['other key', sealed, memoryKeyStore()],
    ] as const) {
      if (name === 'other key') {
        await protectNotionToken('make a key');
        setTokenKeyStore(store);
        await protectNotionToken('another key');
      }
      save({ notionToken: value });
      await expect(getStoredNotionToken(), name).resolves.toBe('');
    }
    setTokenKeyStore(memoryKeyStore());
    save({ notionToken: sealed });
    await expect(getStoredNotionToken(), 'no key at all').resolves.toBe('');
  });

  it('reads storage on every call', async () => {
    save({ notionToken: 'secret_one' });
    await expect(getStoredNotionToken()).resolves.toBe('secret_one');
    save({ notionToken: await protectNotionToken('secret_two') });
    await expect(getStoredNotionToken()).resolves.toBe('secret_two');
  });
});

describe('readLocalSettings', () => {
  it('answers the record as an object, or an empty one', () => {
    localStorage.clear();
    expect(readLocalSettings()).toEqual({});
    save({ notionToken: 'x', transparency: 80 });
    expect(readLocalSettings()).toEqual({ notionToken: 'x', transparency: 80 });
    save('[1, 2]');
    expect(readLocalSettings()).toEqual({});
  });
});
