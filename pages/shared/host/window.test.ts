import { afterEach, describe, expect, it } from 'vitest';
import { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize } from './dpi';
import { Window, getCurrentWindow } from './window';
import { check } from './updater';
import { open } from './shell';

type Call = [string, Record<string, unknown> | undefined];

function fakeHost(answers: Record<string, unknown> = {}) {
  const calls: Call[] = [];
  window.__TOVELIN__ = {
    label: 'quick',
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd in answers) return answers[cmd];
      return null;
    },
    listen: async () => 7,
    unlisten: () => undefined,
  };
  return calls;
}

describe('window bindings', () => {
  afterEach(() => {
    delete window.__TOVELIN__;
  });

  it('address the current window by its label, in logical or physical units', async () => {
    const calls = fakeHost({ 'plugin:window|outer_position': { x: 40, y: 60 } });
    const current = getCurrentWindow();
    expect(current.label).toBe('quick');
    await current.setSize(new LogicalSize(300, 326));
    await current.setPosition(new PhysicalPosition(10, 20));
    await current.hide();
    const position = await current.outerPosition();
    expect(position).toBeInstanceOf(PhysicalPosition);
    expect(position.toLogical(2)).toEqual(new LogicalPosition(20, 30));
    expect(calls).toEqual([
      ['plugin:window|set_size', { label: 'quick', value: { type: 'Logical', width: 300, height: 326 } }],
      ['plugin:window|set_position', { label: 'quick', value: { type: 'Physical', x: 10, y: 20 } }],
      ['plugin:window|hide', { label: 'quick' }],
      ['plugin:window|outer_position', { label: 'quick' }],
    ]);
  });

  it('find other windows by label, and nothing for an unknown one', async () => {
    fakeHost({ 'plugin:window|get_all_windows': ['main', 'pet', 'fab-menu', 'notepad', 'quick'] });
    expect((await Window.getByLabel('pet'))?.label).toBe('pet');
    expect(await Window.getByLabel('fab')).toBeNull();
  });

  it('deliver window events of the own window only', async () => {
    fakeHost();
    const seen: boolean[] = [];
    const stop = await getCurrentWindow().onFocusChanged((e) => seen.push(e.payload));
    expect(typeof stop).toBe('function');
    await expect(new Window('pet').onMoved(() => undefined)).rejects.toThrow("window's own page");
  });

  it('convert between units', () => {
    expect(new LogicalSize(200, 200).toPhysical(1.5)).toEqual(new PhysicalSize(300, 300));
    expect(new PhysicalSize(300, 326).toLogical(2)).toEqual(new LogicalSize(150, 163));
    expect(new LogicalPosition(10.4, 3).toPhysical(1)).toEqual(new PhysicalPosition(10, 3));
  });

  it('plugin wrappers fail clearly when the program did not inject their binding', async () => {
    fakeHost();
    expect(() => check()).toThrow('updater binding is not available');
    expect(() => open('https://example.com')).toThrow('shell binding is not available');
  });
});
