// The protected form of the Notion token, the only place that knows it.
//
// `notionToken` never stands in page storage in the clear: it is stored as
// "tovelin-protected:v2:" + base64(iv | AES-GCM ciphertext). The key comes from the native side
// (`get_token_key`: the desktop's secret store, or a key file of the user's outside the web
// engine's storage); the page imports it as a non-extractable key and never stores it, so a
// copy of the page storage holds the ciphertext without its key. While the secret store that
// keeps the key cannot be reached, the native side seals the token to the key's public half
// ("tovelin-protected:x25519:"), which only a run that reaches the key opens again. A token
// sealed by an earlier key (a key file folded into the secret store), a clear token from an
// older record and the older "tovelin-protected:v1:" form, whose key sits in IndexedDB, are
// still read; the settings record moves them all to the current form.
import { commandsOf } from './commands';

export const PROTECTED_PREFIX = 'tovelin-protected:v2:';
const INDEXEDDB_PREFIX = 'tovelin-protected:v1:';
export const SEALED_FOR_KEY_PREFIX = 'tovelin-protected:x25519:';

const IV_BYTES = 12;
// Binds the ciphertext to its place, so it cannot be moved to another field.
const ADDITIONAL_DATA = new TextEncoder().encode('tovelin_settings.notionToken');

// Where a token key lives. The current key comes from the native side; the older form's key
// from IndexedDB; tests hand in their own.
export interface TokenKeyStore {
  load(): Promise<CryptoKey | null>;
  // Stores `key` unless a key is already there; answers the key that is kept.
  keep(key: CryptoKey): Promise<CryptoKey>;
  // Keys that sealed earlier tokens; what they open is sealed again under the current key.
  earlier?(): Promise<CryptoKey[]>;
  // Where the key is kept but cannot be reached now: the token sealed for it instead of a new
  // key, and opened again once it can be reached.
  sealForKey?(clear: string): Promise<string>;
  openSealedForKey?(sealed: string): Promise<string>;
}

const DB_NAME = 'tovelin-secrets';
const STORE = 'keys';
const KEY_ID = 'notionToken';

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function openDatabase(): Promise<IDBDatabase> {
  const open = indexedDB.open(DB_NAME, 1);
  open.onupgradeneeded = () => {
    if (!open.result.objectStoreNames.contains(STORE)) open.result.createObjectStore(STORE);
  };
  return request(open);
}

export const indexedDbKeyStore: TokenKeyStore = {
  async load() {
    const db = await openDatabase();
    try {
      const found = await request(db.transaction(STORE, 'readonly').objectStore(STORE).get(KEY_ID));
      return (found as CryptoKey | undefined) ?? null;
    } finally {
      db.close();
    }
  },
  async keep(key) {
    const db = await openDatabase();
    try {
      // add() refuses to overwrite: two pages creating a key at once keep the first one.
      await request(db.transaction(STORE, 'readwrite').objectStore(STORE).add(key, KEY_ID));
      return key;
    } catch {
      const kept = await request(db.transaction(STORE, 'readonly').objectStore(STORE).get(KEY_ID));
      if (!kept) throw new Error('the token key could not be stored');
      return kept as CryptoKey;
    } finally {
      db.close();
    }
  },
};

export type TokenKeyStoreKind = 'secret-service' | 'key-file';

interface NativeTokenKey {
  // Null while the secret store that keeps it cannot be reached.
  key: CryptoKey | null;
  store: TokenKeyStoreKind;
  earlier: CryptoKey[];
}

function importRaw(base64: string): Promise<CryptoKey> {
  const raw = fromBase64(base64);
  if (raw.length !== 32) return Promise.reject(new Error('the token key has the wrong size'));
  return crypto.subtle
    .importKey('raw', raw as Uint8Array<ArrayBuffer>, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt'])
    .finally(() => raw.fill(0));
}

// One import per page load; an answer without a key, or a failed one, is asked again next time.
let nativeKey: Promise<NativeTokenKey> | null = null;

function loadNativeKey(): Promise<NativeTokenKey> {
  const loading = (nativeKey ??= (async () => {
    const answer = await commandsOf().getTokenKey();
    if (typeof answer?.key !== 'string' && answer?.key !== null) throw new Error('no token key');
    const folded = Array.isArray(answer.folded) ? answer.folded.filter((k): k is string => typeof k === 'string') : [];
    return {
      key: typeof answer.key === 'string' ? await importRaw(answer.key) : null,
      store: answer.store === 'secret-service' ? 'secret-service' : 'key-file',
      earlier: await Promise.all(folded.map(importRaw)),
    };
  })());
  loading.then(
    (found) => {
      if (!found.key && nativeKey === loading) nativeKey = null;
    },
    () => {
      if (nativeKey === loading) nativeKey = null;
    },
  );
  return loading;
}

async function nativeText(cmd: string, answering: Promise<unknown>): Promise<string> {
  const answer = await answering;
  if (typeof answer !== 'string') throw new Error(`${cmd} gave no text`);
  return answer;
}

export const nativeKeyStore: TokenKeyStore = {
  load: async () => (await loadNativeKey()).key,
  // The native side makes the key; nothing is kept here.
  keep: async (key) => (await loadNativeKey()).key ?? key,
  earlier: async () => (await loadNativeKey()).earlier,
  sealForKey: async (clear) => {
    const sealed = await nativeText('seal_notion_token', commandsOf().sealNotionToken(clear));
    if (!sealed.startsWith(SEALED_FOR_KEY_PREFIX)) throw new Error('seal_notion_token gave another form');
    return sealed;
  },
  openSealedForKey: (sealed) => nativeText('open_notion_token', commandsOf().openNotionToken(sealed)),
};

// Where the key of the current form is kept: "key-file" when no secret service answered.
export async function tokenKeyStoreKind(): Promise<TokenKeyStoreKind> {
  return (await loadNativeKey()).store;
}

let keyStore: TokenKeyStore = nativeKeyStore;
let olderKeyStore: TokenKeyStore = indexedDbKeyStore;

// Tests only.
export function setTokenKeyStore(store: TokenKeyStore): void {
  keyStore = store;
}
export function setOlderTokenKeyStore(store: TokenKeyStore): void {
  olderKeyStore = store;
}
export function forgetNativeTokenKey(): void {
  nativeKey = null;
}

export function isProtectedToken(value: string): boolean {
  return value.startsWith(PROTECTED_PREFIX) || value.startsWith(INDEXEDDB_PREFIX) || value.startsWith(SEALED_FOR_KEY_PREFIX);
}

// Stored texts this page revealed with an earlier key: they are sealed again under the current one.
const openedWithEarlierKey = new Set<string>();

// Whether a protected token is in the current form (else the settings record rewrites it).
// Known for sure once the token has been revealed.
export function isCurrentProtection(value: string): boolean {
  return value.startsWith(PROTECTED_PREFIX) && !openedWithEarlierKey.has(value);
}

// Once nothing is sealed with it any more, the older form's key goes with its database.
export function deleteOlderTokenKey(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof indexedDB === 'undefined') return resolve();
    const request = indexedDB.deleteDatabase(DB_NAME);
    request.onsuccess = request.onerror = request.onblocked = () => resolve();
  });
}

function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text);
}

function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i += 1) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

// The protected form of a token, for the main window to store. The empty token stays empty.
export async function protectNotionToken(clear: string): Promise<string> {
  if (clear === '') return '';
  let key = await keyStore.load();
  // A key that is kept but out of reach is never replaced by a new one.
  if (!key && keyStore.sealForKey) return keyStore.sealForKey(clear);
  if (!key) {
    const created = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    key = await keyStore.keep(created);
  }
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const sealed = await crypto.subtle.encrypt(
    { name: 'AES-GCM', iv, additionalData: ADDITIONAL_DATA },
    key,
    new TextEncoder().encode(clear),
  );
  const out = new Uint8Array(IV_BYTES + sealed.byteLength);
  out.set(iv, 0);
  out.set(new Uint8Array(sealed), IV_BYTES);
  return PROTECTED_PREFIX + toBase64(out);
}

async function openWith(key: CryptoKey, bytes: Uint8Array): Promise<string> {
  const clear = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: bytes.slice(0, IV_BYTES), additionalData: ADDITIONAL_DATA },
    key,
    bytes.slice(IV_BYTES),
  );
  return new TextDecoder().decode(clear);
}

// The clear token from its stored form; a clear token comes back unchanged. Throws when the
// protected form cannot be turned back.
export async function revealNotionToken(value: string): Promise<string> {
  if (!isProtectedToken(value)) return value;
  if (value.startsWith(SEALED_FOR_KEY_PREFIX)) {
    if (!keyStore.openSealedForKey) throw new Error('no key for a sealed token');
    const clear = await keyStore.openSealedForKey(value);
    openedWithEarlierKey.add(value);
    return clear;
  }
  const current = value.startsWith(PROTECTED_PREFIX);
  const bytes = fromBase64(value.slice((current ? PROTECTED_PREFIX : INDEXEDDB_PREFIX).length));
  if (bytes.length <= IV_BYTES) throw new Error('protected token too short');
  const store = current ? keyStore : olderKeyStore;
  const key = await store.load();
  let failure: unknown = new Error('no token key');
  if (key) {
    try {
      return await openWith(key, bytes);
    } catch (error) {
      failure = error;
    }
  }
  // The token a key file sealed before that key was folded into the secret store.
  for (const earlier of current ? ((await store.earlier?.()) ?? []) : []) {
    try {
      const clear = await openWith(earlier, bytes);
      openedWithEarlierKey.add(value);
      return clear;
    } catch {
      // the next one
    }
  }
  throw failure;
}
