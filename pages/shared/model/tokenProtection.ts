// The protected form of the Notion token, the only place that knows it.
//
// `notionToken` never stands in page storage in the clear: it is stored as
// "tovelin-protected:v1:" + base64(iv | AES-GCM ciphertext), encrypted with a non-extractable
// key that lives only in IndexedDB (script can use it, never read it). A clear token from an
// older record is still read.

export const PROTECTED_PREFIX = 'tovelin-protected:v1:';

const IV_BYTES = 12;
// Binds the ciphertext to its place, so it cannot be moved to another field.
const ADDITIONAL_DATA = new TextEncoder().encode('tovelin_settings.notionToken');

// Where the token key lives. The default keeps it in IndexedDB; tests hand in their own.
export interface TokenKeyStore {
  load(): Promise<CryptoKey | null>;
  // Stores `key` unless a key is already there; answers the key that is kept.
  keep(key: CryptoKey): Promise<CryptoKey>;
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

let keyStore: TokenKeyStore = indexedDbKeyStore;

// Tests only.
export function setTokenKeyStore(store: TokenKeyStore): void {
  keyStore = store;
}

export function isProtectedToken(value: string): boolean {
  return value.startsWith(PROTECTED_PREFIX);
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

// The clear token from its stored form; a clear token comes back unchanged. Throws when the
// protected form cannot be turned back.
export async function revealNotionToken(value: string): Promise<string> {
  if (!isProtectedToken(value)) return value;
  const bytes = fromBase64(value.slice(PROTECTED_PREFIX.length));
  if (bytes.length <= IV_BYTES) throw new Error('protected token too short');
  const key = await keyStore.load();
  if (!key) throw new Error('no token key');
  const clear = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: bytes.slice(0, IV_BYTES), additionalData: ADDITIONAL_DATA },
    key,
    bytes.slice(IV_BYTES),
  );
  return new TextDecoder().decode(clear);
}
