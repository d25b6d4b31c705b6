// What the package throws. The engine answers an argument it cannot use with
// an error array, [{"message":...,"type":"error"}]; the package throws it as
// one of the classes below, chosen by the message. Problems inside a drive (a
// failed request, an answer that cannot be used) are events, never errors.

/** Everything the package throws. */
export class VeskError extends Error {
  override name = "VeskError";
}

/** A method of an Engine that was closed. */
export class EngineClosed extends VeskError {
  override name = "EngineClosed";
}

/** The engine's error array: an argument it could not use. */
export class ArgumentError extends VeskError {
  override name = "ArgumentError";
  /** The engine's text, e.g. "no stop id". */
  readonly engineMessage: string;
  /** The C function that gave it, e.g. "vesk_start". */
  readonly call: string;
  constructor(engineMessage: string, call = "") {
    super(call ? `${call}: ${engineMessage}` : engineMessage);
    this.engineMessage = engineMessage;
    this.call = call;
  }
}

/** A text argument that is needed was missing ("no stop id", "no stops", ...). */
export class MissingArgument extends ArgumentError {
  override name = "MissingArgument";
}

/**
 * A JSON argument the engine could not read ("start parameters: ..."):
 * `what` is the argument's name, `fault` the reader's description, `line`
 * and `column` where it was found (from 1), null when the message has none.
 */
export class UnreadableArgument extends ArgumentError {
  override name = "UnreadableArgument";
  readonly what: string;
  readonly fault: string;
  readonly line: number | null;
  readonly column: number | null;
  constructor(engineMessage: string, call = "") {
    super(engineMessage, call);
    const split = engineMessage.indexOf(": ");
    this.what = split < 0 ? engineMessage : engineMessage.slice(0, split);
    this.fault = split < 0 ? "" : engineMessage.slice(split + 2);
    const where = / at line (\d+) column (\d+)$/.exec(engineMessage);
    this.line = where ? Number(where[1]) : null;
    this.column = where ? Number(where[2]) : null;
  }
}

/** The engine ran out of memory during the call; the session has ended (idle, no stops). */
export class OutOfMemory extends ArgumentError {
  override name = "OutOfMemory";
}

/** vesk_new refused the options (bad JSON, a wrong type, a repeated key). */
export class UnusableOptions extends ArgumentError {
  override name = "UnusableOptions";
}

/**
 * vesk_restore refused the snapshot: not one, damaged, or of another format.
 * `fault` is the reason vesk_restore_fault gives ("snapshot format 2, this
 * library reads format 1", ...).
 */
export class UnusableSnapshot extends ArgumentError {
  override name = "UnusableSnapshot";
  readonly fault: string;
  constructor(fault: string, call = "vesk_restore") {
    super(fault, call);
    this.fault = fault;
  }
}

/** vesk_route_parse could not read the answer; `reason` is its error text ("no legs", ...). */
export class UnreadableRoute extends VeskError {
  override name = "UnreadableRoute";
  readonly reason: string;
  constructor(reason: string) {
    super(reason);
    this.reason = reason;
  }
}

/** The error for one message of an error array. */
export function errorFor(message: string, call = ""): ArgumentError {
  if (message === "out of memory") return new OutOfMemory(message, call);
  if (message.startsWith("no ")) return new MissingArgument(message, call);
  if (message.includes(": ")) return new UnreadableArgument(message, call);
  return new ArgumentError(message, call);
}
