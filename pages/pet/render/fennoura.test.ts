// @vitest-environment node
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { inflateSync } from 'node:zlib';
import { afterAll, describe, expect, it } from 'vitest';
import {
  AtlasAttachmentLoader,
  BlendMode,
  Physics,
  RegionAttachment,
  Skeleton,
  SkeletonBinary,
  TextureAtlas,
  Vector2,
  type Animation,
  type SkeletonData,
} from '@esotericsoftware/spine-core';

import windowSizes from '../../../src/lib/context/window_sizes.json';
import { PET_PHYSICS_OPTIONS } from '../petPhysicsOptions';

const root = resolve(__dirname, '../../..');
const characterDir = join(root, 'assets/spine/fennoura');
const generator = join(root, 'tools/character/make_character.py');
const sourcePath = join(root, 'tools/character/fennoura.json');
const FILES = ['fennoura.skel.bytes', 'fennoura.atlas.txt', 'fennoura.png'];

interface Source {
  bones: { name: string; parent?: string }[];
  slots: { name: string; bone: string; attachment: string | null; attachments: string[] }[];
  animations: Record<string, { duration: number }>;
}
const source = JSON.parse(readFileSync(sourcePath, 'utf8')) as Source;

const PAGE_ANIMATIONS = ['stand', 'walk', 'run', 'jump', 'fall', 'dizzy', 'idle', 'sleep'];
// jump is played once and holds its airborne pose; every other one loops
const LOOPING = PAGE_ANIMATIONS.filter((name) => name !== 'jump');

function readCharacter(dir = characterDir): { atlas: TextureAtlas; data: SkeletonData } {
  const atlas = new TextureAtlas(readFileSync(join(dir, 'fennoura.atlas.txt'), 'utf8'));
  const binary = new SkeletonBinary(new AtlasAttachmentLoader(atlas));
  const data = binary.readSkeletonData(new Uint8Array(readFileSync(join(dir, 'fennoura.skel.bytes'))));
  return { atlas, data };
}

interface Png {
  width: number;
  height: number;
  bitDepth: number;
  colourType: number;
  interlace: number;
  pixels: Uint8Array;
}

function decodePng(bytes: Buffer): Png {
  expect(bytes.subarray(0, 8)).toEqual(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]));
  let offset = 8;
  let header: Buffer | null = null;
  const data: Buffer[] = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') header = body;
    if (type === 'IDAT') data.push(body);
    offset += 12 + length;
  }
  if (!header) throw new Error('no IHDR');
  const width = header.readUInt32BE(0);
  const height = header.readUInt32BE(4);
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * 4;
  const pixels = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x] ?? 0;
      const left = x >= 4 ? (pixels[y * stride + x - 4] ?? 0) : 0;
      const up = y > 0 ? (pixels[(y - 1) * stride + x] ?? 0) : 0;
      const upLeft = x >= 4 && y > 0 ? (pixels[(y - 1) * stride + x - 4] ?? 0) : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      pixels[y * stride + x] = (value + predicted) & 0xff;
    }
  }
  return {
    width,
    height,
    bitDepth: header[8] ?? 0,
    colourType: header[9] ?? 0,
    interlace: header[12] ?? 0,
    pixels,
  };
}

function poseAt(data: SkeletonData, animation: Animation, time: number): Skeleton {
  const skeleton = new Skeleton(data);
  skeleton.setToSetupPose();
  animation.apply(skeleton, time, time, false, [], 1, 0, 0); // MixBlend.setup, MixDirection.mixIn
  skeleton.updateWorldTransform(Physics.update);
  return skeleton;
}

function localPose(skeleton: Skeleton): number[] {
  return skeleton.bones.flatMap((bone) => [
    bone.rotation,
    bone.x,
    bone.y,
    bone.scaleX,
    bone.scaleY,
  ]);
}

function bone(skeleton: Skeleton, name: string) {
  const found = skeleton.findBone(name);
  if (!found) throw new Error('no bone ' + name);
  return found;
}

describe('the generated fennoura character', () => {
  const { atlas, data } = readCharacter();

  it('has one premultiplied atlas page whose regions lie on it', () => {
    expect(atlas.pages).toHaveLength(1);
    const page = atlas.pages[0]!;
    expect(page.name).toBe('fennoura.png');
    expect(page.pma).toBe(true);
    const png = decodePng(readFileSync(join(characterDir, 'fennoura.png')));
    expect([page.width, page.height]).toEqual([png.width, png.height]);
    for (const region of atlas.regions) {
      expect(region.x + region.width).toBeLessThanOrEqual(page.width);
      expect(region.y + region.height).toBeLessThanOrEqual(page.height);
    }
  });

  it('reads as a 4.2.40 skeleton with the bones and slots of its source', () => {
    expect(data.version).toBe('4.2.40');
    expect(data.fps).toBe(30);
    expect(data.referenceScale).toBe(100);
    expect(data.bones.map((b) => b.name)).toEqual(source.bones.map((b) => b.name));
    expect(data.bones.filter((b) => b.parent === null).map((b) => b.name)).toEqual(['root']);
    for (const [i, b] of source.bones.entries()) {
      expect(data.bones[i]!.parent?.name ?? null).toBe(b.parent ?? null);
    }
    expect(data.slots.map((s) => s.name)).toEqual(source.slots.map((s) => s.name));
    for (const [i, slot] of data.slots.entries()) {
      expect(slot.boneData.name).toBe(source.slots[i]!.bone);
      expect(slot.attachmentName).toBe(source.slots[i]!.attachment);
      expect(slot.blendMode).toBe(BlendMode.Normal);
      expect([slot.color.r, slot.color.g, slot.color.b, slot.color.a]).toEqual([1, 1, 1, 1]);
      expect(slot.darkColor).toBeNull();
    }
    expect(data.ikConstraints.length + data.transformConstraints.length).toBe(0);
    expect(data.pathConstraints.length + data.physicsConstraints.length).toBe(0);
    expect(data.events).toHaveLength(0);
  });

  it('has one default skin whose attachments all resolve to atlas regions', () => {
    expect(data.skins.map((s) => s.name)).toEqual(['default']);
    const skin = data.defaultSkin!;
    const entries = skin.getAttachments();
    const expected = source.slots.flatMap((s) => s.attachments.map((a) => `${s.name}/${a}`));
    expect(entries.map((e) => `${data.slots[e.slotIndex]!.name}/${e.name}`).sort()).toEqual(
      expected.sort(),
    );
    for (const entry of entries) {
      const attachment = entry.attachment;
      expect(attachment).toBeInstanceOf(RegionAttachment);
      const region = (attachment as RegionAttachment).region;
      expect(region).toBe(atlas.findRegion((attachment as RegionAttachment).path));
    }
    // every region is used
    const used = new Set(entries.map((e) => (e.attachment as RegionAttachment).path));
    expect(atlas.regions.map((r) => r.name).sort()).toEqual([...used].sort());
  });

  it('stores the setup-pose bounds that the runtime computes, narrow enough for the canvas', () => {
    const skeleton = new Skeleton(data);
    skeleton.updateWorldTransform(Physics.update);
    const offset = new Vector2();
    const size = new Vector2();
    skeleton.getBounds(offset, size, []);
    expect(offset.x).toBeCloseTo(data.x, 3);
    expect(offset.y).toBeCloseTo(data.y, 3);
    expect(size.x).toBeCloseTo(data.width, 3);
    expect(size.y).toBeCloseTo(data.height, 3);
    // the camera draws the box two thirds of the canvas high at one scale both ways: a box much
    // wider than high would not fit the canvas's width
    expect(size.x / size.y).toBeLessThan(1.3);
  });

  it('has the eight animations the pet page asks for, with their durations', () => {
    expect(data.animations.map((a) => a.name).sort()).toEqual([...PAGE_ANIMATIONS].sort());
    for (const animation of data.animations) {
      expect(animation.duration).toBeCloseTo(source.animations[animation.name]!.duration, 5);
    }
  });

  it.each(LOOPING)('loops "%s" seamlessly', (name) => {
    const animation = data.findAnimation(name)!;
    const start = localPose(poseAt(data, animation, 0));
    const end = localPose(poseAt(data, animation, animation.duration));
    for (const [i, value] of start.entries()) {
      expect(end[i], `${name}: bone value ${i}`).toBeCloseTo(value, 3);
    }
  });

  it('moves the body in each animation', () => {
    const sample = (name: string, times: number[], read: (s: Skeleton) => number) =>
      times.map((t) => read(poseAt(data, data.findAnimation(name)!, t)));
    const spread = (values: number[]) => Math.max(...values) - Math.min(...values);
    const quarter = (name: string) => {
      const d = data.findAnimation(name)!.duration;
      return [0, 0.25, 0.5, 0.75].map((f) => f * d);
    };
    // walking and running swing every leg
    for (const name of ['walk', 'run']) {
      for (const leg of ['leg_fn', 'leg_ff', 'leg_bn', 'leg_bf']) {
        expect(spread(sample(name, quarter(name), (s) => bone(s, leg).rotation))).toBeGreaterThan(30);
      }
    }
    // the jump crouches, then stretches up
    const hips = sample('jump', [0.12, 0.24], (s) => bone(s, 'hips').y);
    const torso = sample('jump', [0.12, 0.24], (s) => bone(s, 'torso').scaleY);
    expect(hips[0]).toBeLessThan(bone(poseAt(data, data.findAnimation('stand')!, 0), 'hips').y);
    expect(hips[1]).toBeGreaterThan(hips[0]! + 10);
    expect(torso[0]).toBeLessThan(0.9);
    expect(torso[1]).toBeGreaterThan(1.05);
    // dizzy wobbles with spiral eyes
    expect(spread(sample('dizzy', quarter('dizzy'), (s) => bone(s, 'hips').rotation))).toBeGreaterThan(8);
    expect(poseAt(data, data.findAnimation('dizzy')!, 0.3).findSlot('eyes')!.attachment?.name).toBe(
      'eyes_dizzy',
    );
    // and its stars twinkle
    const twinkle = sample('dizzy', [0, 0.375], (s) => s.findSlot('star_a')!.color.g);
    expect(twinkle[0]).toBeCloseTo(1, 5);
    expect(twinkle[1]).toBeCloseTo(0xb0 / 255, 5);
    // sleep breathes with closed eyes and a bubble that swells with each breath
    expect(spread(sample('sleep', quarter('sleep'), (s) => bone(s, 'torso').scaleY))).toBeGreaterThan(0.03);
    expect(poseAt(data, data.findAnimation('sleep')!, 1).findSlot('eyes')!.attachment?.name).toBe(
      'eyes_closed',
    );
    expect(spread(sample('sleep', quarter('sleep'), (s) => bone(s, 'bubble').scaleX))).toBeGreaterThan(0.5);
    // falling spreads the legs and flails
    expect(sample('fall', [0], (s) => bone(s, 'leg_fn').rotation)[0]).toBeGreaterThan(40);
    // standing and idling still breathe and look around
    expect(spread(sample('stand', quarter('stand'), (s) => bone(s, 'torso').scaleY))).toBeGreaterThan(0.02);
    expect(spread(sample('idle', quarter('idle'), (s) => bone(s, 'head').rotation))).toBeGreaterThan(5);
  });

  it('stores colours premultiplied by alpha, with soft edges', () => {
    const png = decodePng(readFileSync(join(characterDir, 'fennoura.png')));
    expect([png.bitDepth, png.colourType, png.interlace]).toEqual([8, 6, 0]);
    let over = 0;
    let partial = 0;
    let opaque = 0;
    for (let i = 0; i < png.pixels.length; i += 4) {
      const a = png.pixels[i + 3]!;
      if (png.pixels[i]! > a || png.pixels[i + 1]! > a || png.pixels[i + 2]! > a) over++;
      if (a > 0 && a < 255) partial++;
      if (a === 255) opaque++;
    }
    expect(over).toBe(0);
    expect(partial).toBeGreaterThan(500);
    expect(opaque).toBeGreaterThan(5000);
  });
});

describe('where the character stands', () => {
  const { atlas, data } = readCharacter();
  const png = decodePng(readFileSync(join(characterDir, 'fennoura.png')));
  const page = atlas.pages[0]!;

  /** The lowest and the highest point of the pose drawn more opaque than alpha (of 255), in
   *  skeleton units. */
  function opaqueSpan(skeleton: Skeleton, alpha = 127): { lowest: number; highest: number } {
    let lowest = Infinity;
    let highest = -Infinity;
    const world = new Array<number>(8).fill(0);
    for (const slot of skeleton.drawOrder) {
      const attachment = slot.getAttachment();
      if (!(attachment instanceof RegionAttachment) || slot.color.a === 0) continue;
      attachment.computeWorldVertices(slot, world, 0, 2);
      const uvs = attachment.uvs;
      // corners bottom-left, top-left, top-right, bottom-right, as the runtime lays them out
      const at = (values: ArrayLike<number>, k: number, s: number, t: number) => {
        const bottom = values[k]! + (values[6 + k]! - values[k]!) * s;
        const top = values[2 + k]! + (values[4 + k]! - values[2 + k]!) * s;
        return bottom + (top - bottom) * t;
      };
      const steps = 100;
      for (let i = 0; i <= steps; i++) {
        for (let j = 0; j <= steps; j++) {
          const [s, t] = [i / steps, j / steps];
          const px = Math.min(page.width - 1, Math.floor(at(uvs, 0, s, t) * page.width));
          const py = Math.min(page.height - 1, Math.floor(at(uvs, 1, s, t) * page.height));
          if (png.pixels[(py * png.width + px) * 4 + 3]! <= alpha) continue;
          lowest = Math.min(lowest, at(world, 1, s, t));
          highest = Math.max(highest, at(world, 1, s, t));
        }
      }
    }
    return { lowest, highest };
  }
  const lowestOpaque = (skeleton: Skeleton, alpha?: number) => opaqueSpan(skeleton, alpha).lowest;

  // the page draws the box 100 px high (two thirds of the 150 px canvas), its bottom 15 px above
  // the canvas's bottom, and the canvas where the style sheet puts the stage
  const sheet = readFileSync(join(root, 'pages/pet/pet.css'), 'utf8');
  /** A length in px of a rule of the style sheet (the rule's own block, not its variants). */
  const length = (selector: string, property: string) => {
    const block = new RegExp(`\\n\\.${selector} \\{([^}]*)\\}`).exec(sheet)?.[1] ?? '';
    return Number(new RegExp(`\\n\\s*${property}: (-?\\d+)px;`).exec(block)?.[1]);
  };
  const stage = length('pet-stage', 'bottom');
  const pixelsPerUnit = 100 / data.height;
  /** Pixels above the pet window's bottom edge of a height in skeleton units. */
  const above = (y: number) => stage + 15 + (y - data.y) * pixelsPerUnit;

  it('stands its paws on the pet window\'s bottom edge, where the motion engine puts its floor', () => {
    const stand = data.findAnimation('stand')!;
    const paws = Math.min(...[0, 0.4, 0.8, 1.2].map((t) => lowestOpaque(poseAt(data, stand, t))));
    expect(Number.isFinite(stage)).toBe(true);
    expect(Math.abs(above(paws) - PET_PHYSICS_OPTIONS.footInset)).toBeLessThanOrEqual(1);
    // on the window's bottom edge, so the window's bottom stands on the floor and stays on screen
    expect(Math.abs(above(paws))).toBeLessThanOrEqual(1);
    // the shadow under the paws, and anything else drawn, lies above the window's bottom edge
    const drawn = Math.min(...[0, 0.4, 0.8, 1.2].map((t) => lowestOpaque(poseAt(data, stand, t), 0)));
    expect(above(drawn)).toBeGreaterThanOrEqual(-1);
  });

  it('keeps every pose of every animation clear of the HUD pill, however wide it grows', () => {
    // the pill's band across the window, from the style sheet: the expanded pill's width
    // depends on its text, and mirrored the character reaches as far to either side
    const height = length('pet-hud', 'height');
    const fromTop = length('pet-hud', 'top');
    const bottom = Number.isFinite(fromTop) ? windowSizes.pet.height - fromTop - height : length('pet-hud', 'bottom');
    expect(Number.isFinite(bottom) && height > 0).toBe(true);
    const poses = data.animations.flatMap((animation) =>
      Array.from({ length: 9 }, (_, i) => poseAt(data, animation, (animation.duration * i) / 8)),
    );
    const top = Math.max(...poses.map((pose) => above(opaqueSpan(pose, 0).highest)));
    // the style sheet's canvas motions lift and tilt the drawing by a few pixels
    expect(bottom).toBeGreaterThan(top + 10);
  });
});

describe('the character generator', () => {
  const dirs: string[] = [];
  afterAll(() => dirs.forEach((dir) => rmSync(dir, { recursive: true, force: true })));

  it('gives identical files on every run, equal to the committed ones', () => {
    const outputs = [0, 1].map(() => {
      const dir = mkdtempSync(join(tmpdir(), 'fennoura-'));
      dirs.push(dir);
      const run = spawnSync('python3', [generator, sourcePath, dir], { encoding: 'utf8' });
      expect(run.status, run.stderr).toBe(0);
      return FILES.map((file) => readFileSync(join(dir, file)));
    });
    const committed = FILES.map((file) => readFileSync(join(characterDir, file)));
    for (const [i, file] of FILES.entries()) {
      expect(outputs[0]![i]!.equals(outputs[1]![i]!), file).toBe(true);
      expect(outputs[0]![i]!.equals(committed[i]!), `${file} is stale: rerun the generator`).toBe(true);
    }
    // and what it writes reads back
    expect(readCharacter(dirs[0]).data.animations).toHaveLength(PAGE_ANIMATIONS.length);
  }, 120_000);
});
