// The pet page's real surroundings: the one place that hands the page's parts the browser's
// clock, frames, randomness, document, storage and network, and the host's window and events.
import { systemClock } from '../shared/clock';
import { listen as hostListen } from '../shared/host/core';
import { DesktopWorldBridge } from './DesktopWorldBridge';
import { createKanbanStore } from './mind';
import { createPetMotion } from './motion';
import { browserStorage, getStoredNotionToken, MONITORS_CHANGED_EVENT } from '../shared/model';
import type { PetControllerDeps } from './petDeps';
import { hostPetWindow, petCommands } from './petWindow';

export function petRuntime(): PetControllerDeps {
  const storage = browserStorage();
  return {
    host: hostPetWindow,
    storage,
    listen: (event, callback) => hostListen(event, callback),
    getStoredNotionToken,
    // the feed address is read once, when the page starts
    kanbanStore: createKanbanStore(storage),
    createPhysics: (options, d) =>
      createPetMotion(
        options,
        {
          now: d.now,
          requestFrame: d.requestFrame,
          cancelFrame: d.cancelFrame,
          getScreenBounds: () => petCommands(hostPetWindow).getScreenBounds(),
          getMonitorAreas: () => petCommands(hostPetWindow).getMonitorAreas(),
          onMonitorsChanged: (callback) => {
            const stop = hostListen(MONITORS_CHANGED_EVENT, callback);
            return () => void stop.then((unlisten) => unlisten(), () => undefined);
          },
          window: {
            outerPosition: () => d.host.outerPosition(),
            setPosition: (x, y) => d.host.setLogicalPosition(x, y),
          },
          pointer: d.document,
        },
        { random: d.random, warn: (message, details) => d.log.warn(message, details) },
      ),
    createWorldBridge: (options) => new DesktopWorldBridge(options),
    character: () => null,
    document,
    clock: systemClock,
    now: () => performance.now(),
    localHour: () => new Date().getHours(),
    requestFrame: (callback) => requestAnimationFrame(callback),
    cancelFrame: (id) => cancelAnimationFrame(id),
    random: Math.random,
    fetch: (input, init) => globalThis.fetch(input, init),
    log: console,
    reducedMotion: () =>
      typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-reduced-motion: reduce)') : null,
  };
}
