// The main window's hold on `tovelin_settings`: it reads the record once, reveals the stored
// token, and writes every later record with the token protected.
//
// Revealing and protecting are asynchronous while the store that uses this is not, so:
// - the record counts as ready only once the stored token is revealed (`ready`);
// - saves wait for that, run one at a time and always write the latest record, so an older
//   record never lands after a newer one;
// - a stored token that cannot be revealed is kept as it stands until a save sets a token;
// - when protecting fails nothing is written: the clear token never reaches page storage.
import { SETTINGS_KEY } from './keys';
import { pageEnv, readItem, writeItem, type PageEnv } from './env';
import { readLocalSettings, settingsFromStored, storedTokenOf, type AppSettings } from './settings';
import { deleteOlderTokenKey, isCurrentProtection, protectNotionToken, revealNotionToken } from './tokenProtection';

export interface TokenProtection {
  protect(clear: string): Promise<string>;
  reveal(stored: string): Promise<string>;
  // Whether a stored protected token is in the current form; an older one is rewritten.
  isCurrent?(stored: string): boolean;
  // Called once nothing is stored in an older form any more.
  forgetOlder?(): Promise<void>;
}

export const defaultTokenProtection: TokenProtection = {
  protect: protectNotionToken,
  reveal: revealNotionToken,
  isCurrent: isCurrentProtection,
  forgetOlder: deleteOlderTokenKey,
};

interface PendingSave {
  record: AppSettings;
  tokenChanged: boolean;
}

export class SettingsRecord {
  // The record as read, with the token cleared when it is still to be revealed.
  readonly initial: AppSettings;
  // The record with its stored token revealed; never rejects.
  readonly ready: Promise<AppSettings>;
  private unreadable: string | null = null;
  // The clear token as last stored; a save that does not set the token writes this one.
  private token = '';
  private migrate = false;
  private pending: PendingSave | null = null;
  private draining: Promise<void> | null = null;
  private sealed: { clear: string; stored: string } | null = null;

  constructor(
    private readonly env: PageEnv = pageEnv(),
    private readonly protection: TokenProtection = defaultTokenProtection,
    private readonly log: Pick<Console, 'warn'> = console,
  ) {
    const stored = readLocalSettings(env);
    const settings = settingsFromStored(stored);
    const token = storedTokenOf(stored);
    if (token.kind === 'protected') {
      this.initial = { ...settings, notionToken: '' };
      this.ready = protection.reveal(token.stored).then(
        (clear) => {
          this.token = clear;
          // A token sealed in an older form or by an earlier key (known once it is revealed) is
          // sealed again under the current key right away.
          const current = protection.isCurrent?.(token.stored) ?? true;
          if (current) this.sealed = { clear, stored: token.stored };
          else {
            this.migrate = true;
            this.draining ??= this.drain();
          }
          return { ...this.initial, notionToken: clear };
        },
        (error: unknown) => {
          this.log.warn('settings: the stored Notion token cannot be read:', error);
          this.unreadable = token.stored;
          return this.initial;
        },
      );
    } else {
      this.initial = settings;
      this.token = settings.notionToken;
      // A token an older version stored in the clear is protected right away.
      this.migrate = token.kind === 'clear';
      this.ready = Promise.resolve(settings);
    }
    if (this.migrate) this.draining = this.drain();
  }

  // True once revealing failed and no save has set a token since.
  get tokenUnreadable(): boolean {
    return this.unreadable !== null;
  }

  // Writes `record` (or a newer one handed in before this one got its turn). `tokenChanged`
  // says that the record sets the token; otherwise the stored token is carried along, so a
  // record made before the token was revealed cannot clear it.
  save(record: AppSettings, tokenChanged = false): Promise<void> {
    this.pending = { record, tokenChanged: tokenChanged || (this.pending?.tokenChanged ?? false) };
    this.draining ??= this.drain();
    return this.draining;
  }

  // Resolves once every save handed in so far is written or dropped.
  flushed(): Promise<void> {
    return this.draining ?? Promise.resolve();
  }

  private async drain(): Promise<void> {
    try {
      await this.ready;
      if (this.migrate && !this.pending) await this.writeMigrated();
      this.migrate = false;
      while (this.pending) {
        const next = this.pending;
        this.pending = null;
        await this.write(next);
      }
    } finally {
      this.draining = null;
    }
  }

  private async storedToken(clear: string): Promise<string> {
    if (clear === '') return '';
    if (this.sealed?.clear === clear) return this.sealed.stored;
    const stored = await this.protection.protect(clear);
    this.sealed = { clear, stored };
    return stored;
  }

  private async write({ record, tokenChanged }: PendingSave): Promise<void> {
    const clear = tokenChanged ? record.notionToken : this.token;
    let token: string;
    if (this.unreadable !== null && !tokenChanged) {
      token = this.unreadable;
    } else {
      try {
        token = await this.storedToken(clear);
      } catch (error) {
        this.log.warn('settings: the Notion token could not be protected; nothing saved:', error);
        return;
      }
    }
    if (writeItem(SETTINGS_KEY, JSON.stringify({ ...record, notionToken: token }), this.env) && tokenChanged) {
      this.unreadable = null;
      this.token = clear;
    }
  }

  // Rewrites the stored text with only its token protected in the current form, so nothing
  // else in it changes.
  private async writeMigrated(): Promise<void> {
    const raw = readItem(SETTINGS_KEY, this.env);
    const stored = readLocalSettings(this.env);
    const token = storedTokenOf(stored);
    if (raw === null || token.kind === 'none' || this.unreadable !== null) return;
    if (token.kind === 'protected' && (this.protection.isCurrent?.(token.stored) ?? true)) return;
    const clear = token.kind === 'clear' ? token.token : this.token;
    try {
      const written = writeItem(SETTINGS_KEY, JSON.stringify({ ...stored, notionToken: await this.storedToken(clear) }), this.env);
      if (written && token.kind === 'protected') await this.protection.forgetOlder?.();
    } catch (error) {
      this.log.warn('settings: the Notion token could not be protected:', error);
    }
  }
}
