package vesk

import java.lang.ref.Cleaner

/**
 * One navigation session of the engine (a `VeskController`), with a method per
 * function of vesk.h.
 *
 * [options] is a JSON text (docs/options.md), or null for the defaults; the
 * secondary constructor takes a map. Every method that drives the session
 * returns the [Events] of the call; an argument the engine cannot use throws an
 * [ArgumentError] (see Errors.kt) and changes nothing. JSON arguments are texts,
 * or maps and lists (written as JSON by [Json.of]).
 *
 * Threads: a session is used by one thread at a time, and its events come in
 * the order of the calls. The methods of one Engine are serialised (each holds
 * the engine's lock), so a mistake cannot crash the process, but a host that
 * feeds one engine from two threads gets its events in an order nobody planned:
 * give each session one thread (or one coroutine dispatcher). Different engines
 * share nothing.
 *
 * Close it (`use { }`) when the session ends; an engine that is dropped unclosed
 * is freed when the garbage collector finds it. Methods of a closed engine throw
 * [EngineClosed].
 *
 * ```
 * Engine("""{"continuous":true}""").use { nav ->
 *     val events = nav.start(mapOf("from" to listOf(13.40, 52.50), "stops" to stops))
 * }
 * ```
 */
class Engine private constructor(created: Long) : AutoCloseable {
    constructor(options: String? = null) : this(create(options))
    constructor(options: Map<String, Any?>) : this(Json.of(options).toJson())

    private val handle = Handle(created)
    private val cleanable = cleaner.register(this, handle)

    /** True once [close] ran. */
    val closed: Boolean get() = synchronized(this) { handle.value == 0L }

    /** `vesk_free`: ends the session. Closing twice does nothing. */
    @Synchronized
    override fun close() = cleanable.clean()

    // --- the trip

    /** `vesk_start`: a trip from the start parameters (docs: "start parameters"). */
    fun start(params: String?): Events = call("vesk_start") { Native.start(it, utf8(params)) }
    fun start(params: Map<String, Any?>): Events = start(Json.of(params).toJson())

    /** `vesk_start_free_drive`: driving without a destination; null for the defaults. */
    fun startFreeDrive(params: String? = null): Events =
        call("vesk_start_free_drive") { Native.startFreeDrive(it, utf8(params)) }
    fun startFreeDrive(params: Map<String, Any?>): Events = startFreeDrive(Json.of(params).toJson())

    /** `vesk_stop`: ends the trip or free drive. */
    fun stop(): Events = call("vesk_stop") { Native.stop(it) }

    // --- the services

    /** `vesk_route_answer`: the routing service's answer to the "need_route" [id]. */
    fun routeAnswer(id: Long, answer: String?): Events =
        call("vesk_route_answer") { Native.routeAnswer(it, id, utf8(answer)) }
    fun routeAnswer(id: Long, answer: JsonValue): Events = routeAnswer(id, answer.toJson())

    /** `vesk_route_failed`: the "need_route" [id] could not be answered. */
    fun routeFailed(id: Long): Events = call("vesk_route_failed") { Native.routeFailed(it, id) }

    /** `vesk_match_answer`: the map-matching service's answer to the "need_match" [id]. */
    fun matchAnswer(id: Long, answer: String?): Events =
        call("vesk_match_answer") { Native.matchAnswer(it, id, utf8(answer)) }
    fun matchAnswer(id: Long, answer: JsonValue): Events = matchAnswer(id, answer.toJson())

    /** `vesk_match_failed`: the "need_match" [id] could not be answered. */
    fun matchFailed(id: Long): Events = call("vesk_match_failed") { Native.matchFailed(it, id) }

    // --- fixes, ticks, sensors

    /** `vesk_update`: one position fix; null (or NaN) for a speed, course or accuracy not known. */
    fun update(
        timeMs: Long, lng: Double, lat: Double, speed: Double? = null, course: Double? = null,
        accuracy: Double? = null,
    ): Events = call("vesk_update") {
        Native.update(it, timeMs, lng, lat, speed ?: Double.NaN, course ?: Double.NaN, accuracy ?: Double.NaN)
    }

    /** `vesk_update`'s bytes as the engine wrote them, nothing read: for the benchmark's share of the native call. */
    internal fun updateBytes(
        timeMs: Long, lng: Double, lat: Double, speed: Double?, course: Double?, accuracy: Double?,
    ): ByteArray? = synchronized(this) {
        Native.update(live(), timeMs, lng, lat, speed ?: Double.NaN, course ?: Double.NaN, accuracy ?: Double.NaN)
    }

    /** `vesk_tick`: the host's clock; call it about once a second. */
    fun tick(timeMs: Long): Events = call("vesk_tick") { Native.tick(it, timeMs) }

    /** `vesk_motion`: one gyroscope (degrees per second) and accelerometer (m/s², device frame) sample. */
    fun motion(timeMs: Long, yawRate: Double, accX: Double, accY: Double): Events =
        call("vesk_motion") { Native.motion(it, timeMs, yawRate, accX, accY) }

    // --- stops and commands

    /** `vesk_complete_stop`: the stop (its plain id) is done. */
    fun completeStop(id: String?): Events = call("vesk_complete_stop") { Native.completeStop(it, utf8(id)) }

    /** `vesk_complete_stops`: several stops done, in the order given (a JSON array text). */
    fun completeStops(ids: String?): Events = call("vesk_complete_stops") { Native.completeStops(it, utf8(ids)) }
    fun completeStops(ids: List<String>): Events = completeStops(Json.of(ids).toJson())

    /** `vesk_skip_stop`: the stop is skipped. */
    fun skipStop(id: String?): Events = call("vesk_skip_stop") { Native.skipStop(it, utf8(id)) }

    /** `vesk_reopen_stop`: a done or skipped stop is back on the trip. */
    fun reopenStop(id: String?): Events = call("vesk_reopen_stop") { Native.reopenStop(it, utf8(id)) }

    /** `vesk_set_stops`: replaces the stops ahead (a JSON array of stop objects). */
    fun setStops(stops: String?): Events = call("vesk_set_stops") { Native.setStops(it, utf8(stops)) }
    fun setStops(stops: List<Map<String, Any?>>): Events = setStops(Json.of(stops).toJson())

    /** `vesk_set_avoid`: the road kinds to avoid ("tolls", "highways", "ferries", "unpaved"). */
    fun setAvoid(avoid: String?): Events = call("vesk_set_avoid") { Native.setAvoid(it, utf8(avoid)) }
    fun setAvoid(avoid: List<String>): Events = setAvoid(Json.of(avoid).toJson())

    /** `vesk_choose_alternative`: guides along the offered alternative [index] (taken as unsigned 32 bits). */
    fun chooseAlternative(index: Int): Events =
        call("vesk_choose_alternative") { Native.chooseAlternative(it, index) }

    /** `vesk_accept_faster`: takes the faster route offered. */
    fun acceptFaster(): Events = call("vesk_accept_faster") { Native.acceptFaster(it) }

    /** `vesk_reports_off`: no more "report" events this trip. */
    fun reportsOff(): Events = call("vesk_reports_off") { Native.reportsOff(it) }

    // --- what the session knows

    /** `vesk_stop_states`: every stop of the trip with its state. */
    fun stopStates(): List<StopStatus> =
        Json.parse(text("vesk_stop_states") { Native.stopStates(it) }).asArray().map { readStopStatus(it.asObj()) }

    /** `vesk_stops_left`: the stops from the current one on, each with its state. */
    fun stopsLeft(): List<StopAhead> =
        Json.parse(text("vesk_stops_left") { Native.stopsLeft(it) }).asArray().map { readStopAhead(it.asObj()) }

    // --- saving the session

    /**
     * `vesk_snapshot`: the whole session as one JSON text, for [Engine.restore]; the session is not changed.
     * Keep the text as it is (re-encoding it may change it).
     */
    fun snapshot(): String = text("vesk_snapshot") { Native.snapshot(it) }

    // --- the journal

    /** `vesk_journal`: switches the journal on or off. */
    @Synchronized
    fun journal(on: Boolean) = Native.journal(live(), on)

    /** `vesk_journal_take`: the journal's lines so far (one JSON object a line); the journal is left empty. */
    fun journalTake(): String = text("vesk_journal_take") { Native.journalTake(it) }

    // --- the machinery

    /** The live handle; called with the engine's lock held. */
    private fun live(): Long = handle.value.also { if (it == 0L) throw EngineClosed() }

    // The native call holds the lock, so close() cannot free the handle under it;
    // the text is read outside.
    private inline fun text(name: String, fn: (Long) -> ByteArray?): String =
        synchronized(this) { fn(live()) }?.let { String(it, Charsets.UTF_8) } ?: throw OutOfMemory("out of memory", name)

    private inline fun call(name: String, fn: (Long) -> ByteArray?): Events {
        val bytes = synchronized(this) { fn(live()) } ?: throw OutOfMemory("out of memory", name)
        // The error array is exactly [{"message":...,"type":"error"}]; events never start so.
        if (startsWithBytes(bytes, ERROR_START)) {
            val error = Json.parse(String(bytes, Charsets.UTF_8)).asArray().singleOrNull() as? JsonObject
            if (error != null && error["type"] == JsonString("error")) {
                throw errorFor((error["message"] as? JsonString)?.value ?: "", name)
            }
        }
        return Events.read(bytes)
    }

    /** The handle, shared with the cleaner: it must not reach the Engine itself. */
    private class Handle(@Volatile var value: Long) : Runnable {
        override fun run() {
            val h = value
            value = 0
            if (h != 0L) Native.free(h)
        }
    }

    companion object {
        /**
         * `vesk_restore`: a new session holding the state [snapshot] took, in this process or another; every
         * later call gives the events the original session gives for the same call. Throws [UnusableSnapshot]
         * with the reason for a text that is not a snapshot, is damaged or of another format.
         */
        @JvmStatic
        fun restore(snapshot: String): Engine {
            Native.ensure()
            val text = utf8(snapshot)
            val h = Native.restore(text)
            if (h == 0L) {
                val fault = Native.restoreFault(text)?.let { String(it, Charsets.UTF_8) }
                throw UnusableSnapshot(if (fault.isNullOrEmpty()) "out of memory" else fault)
            }
            return Engine(h)
        }

        private val ERROR_START = "[{\"message\":".toByteArray(Charsets.UTF_8)

        private fun startsWithBytes(bytes: ByteArray, start: ByteArray): Boolean =
            bytes.size >= start.size && start.indices.all { bytes[it] == start[it] }

        private val cleaner: Cleaner = Cleaner.create()

        private fun create(options: String?): Long {
            Native.ensure()
            val h = Native.newEngine(utf8(options))
            if (h == 0L) throw UnusableOptions()
            return h
        }
    }
}

internal fun utf8(text: String?): ByteArray? = text?.toByteArray(Charsets.UTF_8)

internal fun JsonValue.asArray(): JsonArray = this as? JsonArray ?: throw JsonException("an array expected")

/** The functions of vesk.h that need no session. */
object Vesk {
    /** `vesk_version`: the library's version, e.g. "0.2.10". */
    fun version(): String {
        Native.ensure()
        return String(Native.version(), Charsets.UTF_8)
    }

    /** `vesk_language_for`: the routing service's instruction language for host locales ("de_AT" gives "de-DE"). */
    fun languageFor(locales: String?): String {
        Native.ensure()
        return Native.languageFor(utf8(locales))?.let { String(it, Charsets.UTF_8) }
            ?: throw OutOfMemory("out of memory", "vesk_language_for")
    }

    /** `vesk_options_fault`: why [Engine] would refuse an options text, and where; empty when it accepts it. */
    fun optionsFault(options: String?): String {
        Native.ensure()
        return Native.optionsFault(utf8(options))?.let { String(it, Charsets.UTF_8) }
            ?: throw OutOfMemory("out of memory", "vesk_options_fault")
    }

    /**
     * `vesk_check`: every problem a host should fix in a text it hands the engine, as the engine's JSON text
     * (`{"accepted":..,"kind":..,"problems":[..]}`, or `{"error":..}` for an unknown kind). [kind] is "options",
     * "start", "stops", "avoid" or "answer"; for an answer, [start] may give the trip's start parameters.
     */
    fun check(kind: String, text: String?, start: String? = null): String {
        Native.ensure()
        return Native.check(utf8(kind), utf8(text), utf8(start))?.let { String(it, Charsets.UTF_8) }
            ?: throw OutOfMemory("out of memory", "vesk_check")
    }

    /** `vesk_route_parse` as its text: the route object, or `{"error":..}`. */
    fun routeParseText(answer: String?): String {
        Native.ensure()
        return Native.routeParse(utf8(answer))?.let { String(it, Charsets.UTF_8) }
            ?: throw OutOfMemory("out of memory", "vesk_route_parse")
    }

    /** `vesk_route_parse`: the route the engine reads from a routing answer; [UnreadableRoute] when it cannot. */
    fun routeParse(answer: String?): Route {
        val o = Json.parse(routeParseText(answer)).asObj()
        val error = o["error"]
        if (o.size == 1 && error is JsonString) {
            if (error.value == "out of memory") throw OutOfMemory(error.value, "vesk_route_parse")
            throw UnreadableRoute(error.value)
        }
        return readRoute(o)
    }
}
