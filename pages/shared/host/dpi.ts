// Logical and physical sizes and positions. Physical = logical x scale factor; the program
// takes either (set_size, set_position) and answers physical values.

export interface SizeValue {
  type: 'Logical' | 'Physical';
  width: number;
  height: number;
}

export interface PositionValue {
  type: 'Logical' | 'Physical';
  x: number;
  y: number;
}

export class LogicalSize {
  readonly type = 'Logical' as const;
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
  toPhysical(scaleFactor: number): PhysicalSize {
    return new PhysicalSize(Math.round(this.width * scaleFactor), Math.round(this.height * scaleFactor));
  }
  toJSON(): SizeValue {
    return { type: this.type, width: this.width, height: this.height };
  }
}

export class PhysicalSize {
  readonly type = 'Physical' as const;
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
  toLogical(scaleFactor: number): LogicalSize {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
  }
  toJSON(): SizeValue {
    return { type: this.type, width: this.width, height: this.height };
  }
}

export class LogicalPosition {
  readonly type = 'Logical' as const;
  constructor(
    readonly x: number,
    readonly y: number,
  ) {}
  toPhysical(scaleFactor: number): PhysicalPosition {
    return new PhysicalPosition(Math.round(this.x * scaleFactor), Math.round(this.y * scaleFactor));
  }
  toJSON(): PositionValue {
    return { type: this.type, x: this.x, y: this.y };
  }
}

export class PhysicalPosition {
  readonly type = 'Physical' as const;
  constructor(
    readonly x: number,
    readonly y: number,
  ) {}
  toLogical(scaleFactor: number): LogicalPosition {
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
  }
  toJSON(): PositionValue {
    return { type: this.type, x: this.x, y: this.y };
  }
}
