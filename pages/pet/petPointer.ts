// The pointer on the pet: a press drags it (and the panels beside it), a click opens the quick
// panel, the context menu opens the pet's menu.
import { DragSession } from './dragSession';
import type { PhysicsPort } from './motion';
import type { PetControllerDeps } from './petDeps';
import type { PetPageStore } from './petState';
import { petCommands } from './petWindow';

export class PetPointer {
  private moved = false;
  private drag: DragSession | null = null;
  private disposed = false;

  constructor(
    private readonly store: PetPageStore,
    private readonly deps: PetControllerDeps,
    private readonly physics: () => PhysicsPort | null,
    // a click on the pet, for the mind
    private readonly onInteract: () => void,
  ) {}

  dispose(): void {
    this.disposed = true;
    this.drag?.cancel();
    this.drag = null;
  }

  onPointerDown(event: Pick<PointerEvent, 'button' | 'screenX' | 'screenY'>): void {
    if (event.button !== 0) return;
    this.moved = false;
    if (this.store.getState().locked || this.drag || this.disposed) return;
    const d = this.deps;
    this.store.setState({ dragging: true });
    this.physics()?.onDragStart();
    void d.host
      .windowByLabel('fab-menu')
      .then((menu) => menu?.hide())
      .catch(() => {});
    const session = new DragSession(event.screenX, event.screenY, d, {
      onMoved: () => {
        this.moved = true;
      },
      onSnapEdge: (snapEdge) => this.store.setState({ snapEdge }),
      onEnd: (thrown, placed) => {
        if (this.drag === session) this.drag = null;
        this.store.setState({ dragging: false, snapEdge: 'none' });
        // the engine reads the window's position to jump from, so the last move goes first
        void placed.then(() => {
          if (this.disposed) return;
          this.physics()?.onDragEnd(thrown.vx, thrown.vy);
          petCommands(d.host)
            .updateQuickPanelPosition()
            .catch(() => {});
        });
      },
    });
    this.drag = session;
    session.begin();
  }

  onClick(): void {
    if (this.moved || this.disposed) return;
    this.onInteract();
    const commands = petCommands(this.deps.host);
    commands.hideFabContextMenu().catch(() => {});
    commands.toggleQuickPanel().catch(() => {});
  }

  onContextMenu(event: Pick<Event, 'preventDefault'>): void {
    event.preventDefault();
    if (this.disposed) return;
    const commands = petCommands(this.deps.host);
    const show = () =>
      commands.showFabContextMenu().catch((error: unknown) => this.deps.log.error('show_fab_context_menu failed:', error));
    void commands.hideFabContextMenu().then(show, show);
  }

  onHover(hovered: boolean): void {
    this.store.setState({ hovered });
  }
}
