package vesk

// The typed form of what the engine says. docs/events.md describes every
// member; docs/schema/events.schema.json is its schema, and the tests check
// that these classes and the schema name the same members. Members that the
// engine writes as `null` for a number that is not finite read as Double.NaN;
// members that may be absent or null by their nature are nullable.

/** A position, degrees. */
data class Position(val lat: Double, val lng: Double)

/** One point of a shape, longitude first as in the JSON. */
data class LngLat(val lng: Double, val lat: Double)

enum class NavState(val text: String) {
    IDLE("idle"), LOADING("loading"), GUIDING("guiding"), REROUTING("rerouting"), ARRIVED("arrived"),
    FAILED("failed"), FREE_DRIVE("free_drive");
}

enum class StopState(val text: String) {
    PENDING("pending"), APPROACHING("approaching"), AWAITING("awaiting"), DONE("done"), SKIPPED("skipped");
}

enum class RerouteReason(val text: String) {
    OFF_ROUTE("off_route"), STOPS_CHANGED("stops_changed"), TRAFFIC("traffic"), ALTERNATIVE("alternative"),
    OPTIONS_CHANGED("options_changed");
}

enum class RoutePurpose(val text: String) { START("start"), REROUTE("reroute"), TRAFFIC_CHECK("traffic_check"); }

enum class AnnouncementKind(val text: String) { ALERT("alert"), PRE("pre"), POST("post"); }

/** A stop of the trip, as every event writes it. */
data class Stop(
    val approach: JsonValue?,
    val approachM: Double?,
    val arriveM: Double?,
    val at: Position,
    val extra: JsonObject?,
    val id: String,
    val isEnd: Boolean,
    val orderIds: List<Long>,
    val stopNumber: Long?,
)

/** A stop from `stopsLeft`: the stop and its state. */
data class StopAhead(val stop: Stop, val state: StopState)

data class StopStatus(val id: String, val state: StopState)

data class Maneuver(
    val bearingAfter: Double?,
    val beginShapeIndex: Int,
    val endShapeIndex: Int,
    val instruction: String,
    val lanes: JsonValue?,
    val lengthM: Double,
    val sign: JsonValue?,
    val streetNames: List<String>,
    val timeS: Double,
    val type: Int,
    val verbalAlert: String?,
    val verbalPost: String?,
    val verbalPre: String?,
    val verbalSuccinct: String?,
)

/** A stretch of a leg's shape, by shape index. */
data class Stretch(val begin: Int, val end: Int)
data class NameStretch(val begin: Int, val end: Int, val name: String)
data class SpeedLimitStretch(val begin: Int, val end: Int, val limitKph: Double?)

data class Leg(
    val cum: List<Double>,
    val lengthM: Double,
    val maneuvers: List<Maneuver>,
    val names: List<NameStretch>?,
    val shape: List<LngLat>,
    val speedLimits: List<SpeedLimitStretch>?,
    val timeS: Double,
    val tunnels: List<Stretch>?,
)

data class Route(
    val language: String,
    val legs: List<Leg>,
    val lengthM: Double,
    val stops: List<Stop>,
    val timeS: Double,
    val traffic: JsonObject?,
)

data class Snapped(
    val against: Boolean,
    val alongM: Double,
    val bearing: Double,
    val offM: Double,
    val point: Position,
    val seg: Int,
)

/** The way back to the route while off it and the routing service cannot be reached. */
data class WayBack(val bearingDeg: Double, val distanceM: Double)

data class Progress(
    val alongLegM: Double,
    val calm: Boolean,
    val estimated: Boolean,
    val lanes: JsonValue?,
    val leg: Int,
    val legLeftM: Double,
    val legLeftS: Double,
    val maneuver: Int,
    val returnToRoute: WayBack?,
    val roadName: String?,
    val runLeftM: Double,
    val runLeftS: Double,
    val sign: JsonValue?,
    val snapped: Snapped,
    val speedLimitKph: Double?,
    val stopEtasS: List<Double>,
    val stopStates: List<StopStatus>,
    val toNextManeuverM: Double,
)

data class Announcement(val kind: AnnouncementKind, val leg: Int, val maneuver: Int, val text: String)

/** The request of a "need_route" event, from which its three bodies are written. */
data class RouteRequest(
    val alternatives: Int,
    val avoid: List<String>,
    val costing: String,
    val extra: JsonObject,
    val from: Position,
    val heading: Double?,
    val language: String,
    val stops: List<Stop>,
    val units: String,
)

data class AlternativeRoute(
    val deltaLengthM: Double,
    val deltaTimeS: Double,
    val ferry: Boolean,
    val highway: Boolean,
    val index: Int,
    val lengthM: Double,
    val shape: List<LngLat>,
    val timeS: Double,
    val toll: Boolean,
)

data class ProbeSample(val course: Double?, val lat: Double, val lng: Double, val speed: Double?, val time: Long)

data class ReportStop(val driveS: Long, val orderIds: List<Long>, val state: StopState, val stopNumber: Long?)

/** The body of a "report", to be sent on as it is: [json] is that body. */
data class ReportBody(
    val estimated: Boolean,
    val runLeftM: Long,
    val runLeftS: Long,
    val stops: List<ReportStop>,
    val timeMs: Long,
    val traffic: JsonObject?,
    val json: JsonObject,
)

/**
 * One event. Each subclass is one value of the JSON member "type"; an event of a
 * type this package does not know yet (or one it cannot read) is [Unknown], with
 * its JSON.
 */
sealed interface Event {
    val type: String

    data class State(val reason: String?, val state: NavState) : Event {
        override val type get() = "state"
    }

    data class Route(val route: vesk.Route) : Event {
        override val type get() = "route"
    }

    data class Progress(val progress: vesk.Progress) : Event {
        override val type get() = "progress"
    }

    data class Announcement(val announcement: vesk.Announcement) : Event {
        override val type get() = "announcement"
    }

    data class Arrive(val leg: Int, val stop: Stop?) : Event {
        override val type get() = "arrive"
    }

    data class Approach(val distanceM: Double, val leg: Int, val stop: Stop) : Event {
        override val type get() = "approach"
    }

    data class LeftUnfinished(val distanceM: Double, val stop: Stop) : Event {
        override val type get() = "left_unfinished"
    }

    data class Reroute(val reason: RerouteReason) : Event {
        override val type get() = "reroute"
    }

    /** The bodies are sent to the routing service as they are. */
    data class NeedRoute(
        val id: Long,
        val openBody: JsonObject,
        val purpose: RoutePurpose,
        val reason: RerouteReason?,
        val request: RouteRequest,
        val spathBody: JsonObject,
        val superrouteBody: JsonObject,
    ) : Event {
        override val type get() = "need_route"
    }

    data class FasterRoute(
        val lengthM: Double,
        val savesS: Double,
        val take: Boolean,
        val timeS: Double,
        val traffic: JsonObject?,
    ) : Event {
        override val type get() = "faster_route"
    }

    data class Speeding(val limitKph: Double, val speedKph: Double) : Event {
        override val type get() = "speeding"
    }

    data object SpeedingEnded : Event {
        override val type get() = "speeding_ended"
    }

    data class Connection(val online: Boolean, val reason: String?) : Event {
        override val type get() = "connection"
    }

    data class ReturnToRoute(val bearingDeg: Double, val distanceM: Double) : Event {
        override val type get() = "return_to_route"
    }

    data class Alternatives(val routes: List<AlternativeRoute>) : Event {
        override val type get() = "alternatives"
    }

    /** The body is sent to the map-matching service as it is. */
    data class NeedMatch(val body: JsonObject, val id: Long) : Event {
        override val type get() = "need_match"
    }

    data class Probe(val samples: List<ProbeSample>) : Event {
        override val type get() = "probe"
    }

    data class Report(val body: ReportBody) : Event {
        override val type get() = "report"
    }

    /** An event this package cannot read: its "type" (empty when it has none), its JSON and its text. */
    data class Unknown(override val type: String, val json: JsonObject, val text: String) : Event

    companion object {
        /** The readers of the known types, by "type". */
        internal val readers: Map<String, (JsonObject) -> Event> = mapOf(
            "state" to { o -> State(o.optString("reason"), o.enumOf("state", NavState.entries) { it.text }) },
            "route" to { o -> Route(readRoute(o.obj("route"))) },
            "progress" to { o -> Progress(readProgress(o.obj("progress"))) },
            "announcement" to { o -> Announcement(readAnnouncement(o.obj("announcement"))) },
            "arrive" to { o -> Arrive(o.int("leg"), o.optObj("stop")?.let(::readStop)) },
            "approach" to { o -> Approach(o.num("distance_m"), o.int("leg"), readStop(o.obj("stop"))) },
            "left_unfinished" to { o -> LeftUnfinished(o.num("distance_m"), readStop(o.obj("stop"))) },
            "reroute" to { o -> Reroute(o.enumOf("reason", RerouteReason.entries) { it.text }) },
            "need_route" to { o ->
                NeedRoute(
                    o.long("id"), o.obj("open_body"), o.enumOf("purpose", RoutePurpose.entries) { it.text },
                    if (o["reason"] is JsonNull) null else o.enumOf("reason", RerouteReason.entries) { it.text },
                    readRequest(o.obj("request")), o.obj("spath_body"), o.obj("superroute_body"),
                )
            },
            "faster_route" to { o ->
                FasterRoute(o.num("length_m"), o.num("saves_s"), o.bool("take"), o.num("time_s"), o.optObj("traffic"))
            },
            "speeding" to { o -> Speeding(o.num("limit_kph"), o.num("speed_kph")) },
            "speeding_ended" to { _ -> SpeedingEnded },
            "connection" to { o -> Connection(o.bool("online"), o.optString("reason")) },
            "return_to_route" to { o -> ReturnToRoute(o.num("bearing_deg"), o.num("distance_m")) },
            "alternatives" to { o -> Alternatives(o.arr("routes").map { readAlternative(it.asObj()) }) },
            "need_match" to { o -> NeedMatch(o.obj("body"), o.long("id")) },
            "probe" to { o -> Probe(o.arr("samples").map { readProbe(it.asObj()) }) },
            "report" to { o -> Report(readReport(o.obj("body"))) },
        )

        /** The typed event of one JSON object; [text] is its JSON text, kept by [Unknown]. */
        fun of(json: JsonObject, text: String): Event = of(json) { text }

        /** As above, the text made only for an [Unknown]. */
        internal fun of(json: JsonObject, text: () -> String): Event {
            val type = (json["type"] as? JsonString)?.value ?: return Unknown("", json, text())
            val reader = readers[type] ?: return Unknown(type, json, text())
            return try {
                reader(json)
            } catch (e: JsonException) {
                Unknown(type, json, text())
            }
        }
    }
}

// --- readers -------------------------------------------------------------------

private fun bad(what: String): Nothing = throw JsonException(what)

internal fun JsonValue.asObj(): JsonObject = this as? JsonObject ?: bad("an object expected")
private fun JsonValue.asArr(): JsonArray = this as? JsonArray ?: bad("an array expected")
private fun JsonValue.asNum(): Double = when (this) {
    is JsonNumber -> double
    JsonNull -> Double.NaN
    else -> bad("a number expected")
}

private fun JsonValue.asInt(): Int = ((this as? JsonNumber)?.long ?: bad("an integer expected")).toInt()
private fun JsonValue.asLong(): Long = (this as? JsonNumber)?.long ?: bad("an integer expected")
private fun JsonValue.asString(): String = (this as? JsonString)?.value ?: bad("a text expected")

private fun JsonObject.need(key: String): JsonValue = this[key] ?: bad("\"$key\" missing")
internal fun JsonObject.obj(key: String) = need(key).asObj()
private fun JsonObject.arr(key: String) = need(key).asArr()
private fun JsonObject.num(key: String) = need(key).asNum()
private fun JsonObject.int(key: String) = need(key).asInt()
private fun JsonObject.long(key: String) = need(key).asLong()
private fun JsonObject.str(key: String) = need(key).asString()
private fun JsonObject.bool(key: String) = (need(key) as? JsonBool)?.value ?: bad("\"$key\": a boolean expected")
private fun JsonObject.optObj(key: String): JsonObject? = this[key]?.let { if (it is JsonNull) null else it.asObj() }
private fun JsonObject.optString(key: String): String? = this[key]?.let { if (it is JsonNull) null else it.asString() }
private fun JsonObject.optNum(key: String): Double? = this[key]?.let { if (it is JsonNull) null else it.asNum() }
private fun JsonObject.optLong(key: String): Long? = this[key]?.let { if (it is JsonNull) null else it.asLong() }
private fun JsonObject.optAny(key: String): JsonValue? = this[key]
private fun JsonObject.nums(key: String) = arr(key).map { it.asNum() }
private fun JsonObject.longs(key: String) = arr(key).map { it.asLong() }

private fun <E> JsonObject.enumOf(key: String, values: List<E>, text: (E) -> String): E {
    val t = str(key)
    return values.firstOrNull { text(it) == t } ?: bad("\"$key\": unknown value $t")
}

private fun readPosition(o: JsonObject) = Position(o.num("lat"), o.num("lng"))
private fun readShape(a: JsonArray) = a.map { val p = it.asArr(); LngLat(p[0].asNum(), p[1].asNum()) }
private fun readStopState(o: JsonObject) = o.enumOf("state", StopState.entries) { it.text }

internal fun readStop(o: JsonObject) = Stop(
    o.optAny("approach"), o.optNum("approach_m"), o.optNum("arrive_m"), readPosition(o.obj("at")), o.optObj("extra"),
    o.str("id"), o.bool("is_end"), o.longs("order_ids"), o.optLong("stop_number"),
)

internal fun readStopAhead(o: JsonObject) = StopAhead(readStop(o), readStopState(o))
internal fun readStopStatus(o: JsonObject) = StopStatus(o.str("id"), readStopState(o))

private fun readManeuver(o: JsonObject) = Maneuver(
    o.optNum("bearing_after"), o.int("begin_shape_index"), o.int("end_shape_index"), o.str("instruction"),
    o.optAny("lanes"), o.num("length_m"), o.optAny("sign"), o.arr("street_names").map { it.asString() },
    o.num("time_s"), o.int("type"), o.optString("verbal_alert"), o.optString("verbal_post"),
    o.optString("verbal_pre"), o.optString("verbal_succinct"),
)

private fun readLeg(o: JsonObject) = Leg(
    o.nums("cum"), o.num("length_m"), o.arr("maneuvers").map { readManeuver(it.asObj()) },
    o["names"]?.asArr()?.map { val s = it.asArr(); NameStretch(s[0].asInt(), s[1].asInt(), s[2].asString()) },
    readShape(o.arr("shape")),
    o["speed_limits"]?.asArr()?.map {
        val s = it.asArr()
        SpeedLimitStretch(s[0].asInt(), s[1].asInt(), if (s[2] is JsonNull) null else s[2].asNum())
    },
    o.num("time_s"),
    o["tunnels"]?.asArr()?.map { val s = it.asArr(); Stretch(s[0].asInt(), s[1].asInt()) },
)

internal fun readRoute(o: JsonObject) = Route(
    o.str("language"), o.arr("legs").map { readLeg(it.asObj()) }, o.num("length_m"),
    o.arr("stops").map { readStop(it.asObj()) }, o.num("time_s"), o.optObj("traffic"),
)

private fun readProgress(o: JsonObject): Progress {
    val s = o.obj("snapped")
    return Progress(
        o.num("along_leg_m"), o["calm"] == JsonBool(true), o["estimated"] == JsonBool(true), o.optAny("lanes"),
        o.int("leg"), o.num("leg_left_m"), o.num("leg_left_s"), o.int("maneuver"),
        o.optObj("return_to_route")?.let { WayBack(it.num("bearing_deg"), it.num("distance_m")) },
        o.optString("road_name"), o.num("run_left_m"), o.num("run_left_s"), o.optAny("sign"),
        Snapped(s.bool("against"), s.num("along_m"), s.num("bearing"), s.num("off_m"), readPosition(s.obj("point")),
                s.int("seg")),
        o.optNum("speed_limit_kph"), o.nums("stop_etas_s"), o.arr("stop_states").map { readStopStatus(it.asObj()) },
        o.num("to_next_maneuver_m"),
    )
}

private fun readAnnouncement(o: JsonObject) = Announcement(
    o.enumOf("kind", AnnouncementKind.entries) { it.text }, o.int("leg"), o.int("maneuver"), o.str("text"),
)

private fun readRequest(o: JsonObject) = RouteRequest(
    o.int("alternatives"), o.arr("avoid").map { it.asString() }, o.str("costing"), o.obj("extra"),
    readPosition(o.obj("from")), o.optNum("heading"), o.str("language"), o.arr("stops").map { readStop(it.asObj()) },
    o.str("units"),
)

private fun readAlternative(o: JsonObject) = AlternativeRoute(
    o.num("delta_length_m"), o.num("delta_time_s"), o.bool("ferry"), o.bool("highway"), o.int("index"),
    o.num("length_m"), readShape(o.arr("shape")), o.num("time_s"), o.bool("toll"),
)

private fun readProbe(o: JsonObject) =
    ProbeSample(o.optNum("course"), o.num("lat"), o.num("lng"), o.optNum("speed"), o.long("time"))

private fun readReport(o: JsonObject) = ReportBody(
    o.bool("estimated"), o.long("run_left_m"), o.long("run_left_s"),
    o.arr("stops").map {
        val s = it.asObj()
        ReportStop(s.long("drive_s"), s.longs("order_ids"), readStopState(s), s.optLong("stop_number"))
    },
    o.long("time_ms"), o.optObj("traffic"), o,
)

/**
 * The events of one call, in the order the engine emitted them, and [text], the
 * JSON array exactly as the engine returned it.
 */
class Events private constructor(
    private val bytes: ByteArray?,
    private var decoded: String?,
    private val events: List<Event>,
) : List<Event> by events {
    /** The engine's text; made from its UTF-8 bytes when first asked for (a race makes it twice, equal). */
    val text: String
        get() = decoded ?: String(bytes!!, Charsets.UTF_8).also { decoded = it }

    override fun toString() = text
    override fun equals(other: Any?) = other is Events && other.text == text
    override fun hashCode() = text.hashCode()

    /** The events of one type, e.g. `events.of<Event.Arrive>()`. */
    inline fun <reified T : Event> of(): List<T> = filterIsInstance<T>()

    companion object {
        /** Reads an event array as the engine writes it. */
        fun parse(text: String): Events = Events(null, text, plain(text))

        /** The events of the engine's UTF-8 bytes, read without a text or a tree where the shape allows. */
        internal fun read(bytes: ByteArray): Events {
            val events = EventReader.read(bytes)
            if (events != null) return Events(bytes, null, events)
            val text = String(bytes, Charsets.UTF_8)
            return Events(bytes, text, plain(text))
        }

        /** The plain path: a tree of the array, then each event from its object. */
        internal fun plain(text: String): List<Event> =
            Json.parseArrayWithTexts(text).map { (v, t) ->
                if (v is JsonObject) Event.of(v, t) else Event.Unknown("", JsonObject(emptyMap()), t)
            }
    }
}
