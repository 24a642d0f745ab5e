// The badge's count of open Notion tasks, asked for once at the start and then every minute.
import { finite } from '../shared/numbers';
import type { TimerId } from '../shared/clock';
import type { PetControllerDeps } from './petDeps';
import type { PetPageStore } from './petState';
import { petCommands } from './petWindow';

export const PENDING_POLL_MS = 60000;

export class PendingCountPoll {
  private timer: TimerId | null = null;
  private polling = false;
  private disposed = false;

  constructor(
    private readonly store: PetPageStore,
    private readonly deps: Pick<PetControllerDeps, 'host' | 'clock' | 'getStoredNotionToken'>,
  ) {}

  start(): void {
    void this.poll();
    this.timer = this.deps.clock.setInterval(() => void this.poll(), PENDING_POLL_MS);
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) this.deps.clock.clearInterval(this.timer);
    this.timer = null;
  }

  async poll(): Promise<void> {
    // a slow answer must not let polls pile up behind it
    if (this.polling || this.disposed) return;
    this.polling = true;
    try {
      const commands = petCommands(this.deps.host);
      let token = '';
      try {
        token = (await this.deps.getStoredNotionToken()).trim();
      } catch {
        token = '';
      }
      if (!token) {
        try {
          const answer: unknown = await commands.getNotionToken();
          token = typeof answer === 'string' ? answer.trim() : '';
        } catch {
          token = '';
        }
      }
      if (this.disposed) return;
      this.store.setState({ connected: token !== '' });
      if (!token) {
        this.store.setState({ pendingCount: 0 });
        return;
      }
      let count = 0;
      try {
        const answer = await commands.getPendingCount(token);
        count = finite(answer) && answer >= 0 ? answer : 0;
      } catch {
        count = 0;
      }
      if (!this.disposed) this.store.setState({ pendingCount: count });
    } finally {
      this.polling = false;
    }
  }
}
