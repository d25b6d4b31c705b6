package vesk

/**
 * Everything the package throws. Problems inside a drive (a failed request,
 * an answer the engine cannot use) are events, never exceptions.
 */
open class VeskException(message: String) : RuntimeException(message)

/** The native library could not be loaded. */
class LibraryNotFound(message: String, cause: Throwable? = null) : VeskException(message) {
    init {
        if (cause != null) initCause(cause)
    }
}

/** A method of an [Engine] that was closed. */
class EngineClosed : VeskException("the engine was closed")

/**
 * The engine's error array, `[{"message":..,"type":"error"}]`: an argument it
 * could not use; the call changed nothing. [message] is the engine's text,
 * [call] the C function that gave it.
 */
open class ArgumentError(val engineMessage: String, val call: String) :
    VeskException(if (call.isEmpty()) engineMessage else "$call: $engineMessage")

/** A text argument that is needed was missing ("no stop id", "no stops", ...). */
class MissingArgument(engineMessage: String, call: String) : ArgumentError(engineMessage, call)

/**
 * A JSON argument the engine could not read ("start parameters: ..."): [what]
 * names the argument, [fault] is the reader's description, [line] and [column]
 * where it was found (from 1), when the message says.
 */
class UnreadableArgument(engineMessage: String, call: String) : ArgumentError(engineMessage, call) {
    val what: String = engineMessage.substringBefore(": ")
    val fault: String = engineMessage.substringAfter(": ")
    private val place = Regex(" at line (\\d+) column (\\d+)$").find(engineMessage)
    val line: Int? = place?.groupValues?.get(1)?.toInt()
    val column: Int? = place?.groupValues?.get(2)?.toInt()
}

/**
 * The engine ran out of memory during the call: the session has ended (state
 * idle, no stops; the handle stays usable), or, when the engine could not even
 * answer, the call gave no text at all.
 */
class OutOfMemory(engineMessage: String, call: String) : ArgumentError(engineMessage, call)

/** `vesk_new` refused the options (bad JSON, a wrong type, a repeated key). */
class UnusableOptions(call: String = "vesk_new") : ArgumentError("the options cannot be used", call)

/**
 * `vesk_restore` refused the snapshot: not one, damaged, or of another format.
 * [fault] is the reason `vesk_restore_fault` gives ("snapshot format 2, this
 * library reads format 1", ...).
 */
class UnusableSnapshot(val fault: String, call: String = "vesk_restore") : ArgumentError(fault, call)

/** `vesk_route_parse` could not read the answer; [reason] is its error text ("no legs", "not JSON", ...). */
class UnreadableRoute(val reason: String) : VeskException(reason)

internal fun errorFor(message: String, call: String): ArgumentError = when {
    message == "out of memory" -> OutOfMemory(message, call)
    message.startsWith("no ") -> MissingArgument(message, call)
    ": " in message -> UnreadableArgument(message, call)
    else -> ArgumentError(message, call)
}
