package vesk

/** One call of a replayed journal: its name ("fix", "start", ...), its journal line and the events it gave. */
data class ReplayedCall(val name: String, val line: JsonObject, val events: Events)

/**
 * Makes every call of a journal (the text of [Engine.journalTake], or a file's
 * lines) again in a new engine, as `vesk replay` does, and gives them with their
 * events. The engine takes the options of the first snapshot line (the defaults
 * when there is none); a journal switched on in the middle of a session carries
 * the whole session there, and the engine goes on from it ([UnusableSnapshot]
 * when this library cannot restore it). A line that cannot be replayed throws
 * [IllegalArgumentException].
 */
fun replay(journal: String): List<ReplayedCall> {
    val calls = ArrayList<ReplayedCall>()
    var engine: Engine? = null
    try {
        for ((n, raw) in journal.lineSequence().withIndex()) {
            if (raw.isBlank()) continue
            val line = try {
                Json.parse(raw)
            } catch (e: JsonException) {
                throw IllegalArgumentException("line ${n + 1}: not JSON (${e.message})")
            } as? JsonObject ?: throw IllegalArgumentException("line ${n + 1}: not an object")
            val name = (line["call"] as? JsonString)?.value
            if (name == null) {
                // A journal switched on in the middle of a session carries the whole session: go on from it.
                if (engine == null) engine = line["session"]?.let { Engine.restore(it.toJson()) } ?: Engine(line["options"]?.toJson())
                continue
            }
            val nav = engine ?: Engine().also { engine = it }
            val events = try {
                replayOne(nav, name, line)
            } catch (e: JsonException) {
                throw IllegalArgumentException("line ${n + 1}: ${e.message}")
            }
            calls.add(ReplayedCall(name, line, events))
        }
    } finally {
        engine?.close()
    }
    return calls
}

private fun JsonObject.measure(key: String): Double? = when (val v = this[key]) {
    null, JsonNull -> null
    is JsonNumber -> v.double
    else -> throw JsonException("\"$key\": a number expected")
}

private fun JsonValue.measure(): Double = when (this) {
    JsonNull -> Double.NaN
    is JsonNumber -> double
    else -> throw JsonException("a number expected")
}

private fun JsonObject.id(): Long = (this["id"] as? JsonNumber)?.text?.toULongOrNull()?.toLong()
    ?: throw JsonException("an unsigned integer \"id\" expected")

private fun JsonObject.json(key: String): String = this[key]?.toJson() ?: throw JsonException("\"$key\" missing")

private fun JsonObject.answer(): String? = this["answer"]?.toJson() ?: (this["text"] as? JsonString)?.value

private fun JsonObject.text(key: String): String =
    (this[key] as? JsonString)?.value ?: throw JsonException("a text \"$key\" expected")

private fun JsonObject.time(key: String): Long =
    (this[key] as? JsonNumber)?.long ?: throw JsonException("an integer \"$key\" expected")

/** Makes one journal call line again on [nav]; a line it cannot read throws [JsonException]. */
internal fun replayOne(nav: Engine, name: String, line: JsonObject): Events = when (name) {
    "fix" -> {
        val at = line["at"] as? JsonObject ?: throw JsonException("\"at\" expected")
        nav.update(line.time("time"), at.measure("lng") ?: Double.NaN, at.measure("lat") ?: Double.NaN,
                   line.measure("speed"), line.measure("course"), line.measure("accuracy"))
    }
    "tick" -> nav.tick(line.time("time_ms"))
    "motion" -> {
        val m = line["m"] as? JsonArray
        val time = (m?.getOrNull(0) as? JsonNumber)?.long
        if (m == null || m.size != 4 || time == null) throw JsonException("\"m\": [time_ms, yaw_rate, acc_x, acc_y] expected")
        nav.motion(time, m[1].measure(), m[2].measure(), m[3].measure())
    }
    "start" -> nav.start(line.json("params"))
    "start_free_drive" -> nav.startFreeDrive(line.json("params"))
    "route_answer" -> nav.routeAnswer(line.id(), line.answer())
    "match_answer" -> nav.matchAnswer(line.id(), line.answer())
    "route_failed" -> nav.routeFailed(line.id())
    "match_failed" -> nav.matchFailed(line.id())
    "complete_stop" -> nav.completeStop(line.text("id"))
    "skip_stop" -> nav.skipStop(line.text("id"))
    "reopen_stop" -> nav.reopenStop(line.text("id"))
    "complete_stops" -> nav.completeStops(line.json("ids"))
    "set_stops_left" -> nav.setStops(line.json("stops"))
    "set_avoid" -> nav.setAvoid(line.json("avoid"))
    "choose_alternative" -> nav.chooseAlternative(
        ((line["index"] as? JsonNumber)?.long ?: throw JsonException("an integer \"index\" expected")).toInt())
    "accept_faster" -> nav.acceptFaster()
    "reports_off" -> nav.reportsOff()
    "stop" -> nav.stop()
    else -> throw JsonException("unknown call \"$name\"")
}
