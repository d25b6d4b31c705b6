package vesk

import org.junit.jupiter.api.Assertions.assertEquals
import org.junit.jupiter.api.Test
import java.io.File
import java.lang.reflect.Modifier

/**
 * The typed classes and docs/schema/events.schema.json name the same events,
 * members and values, so neither can change alone.
 */
class SchemaTest {
    private val schema = Json.parse(File(Files.repo, "docs/schema/events.schema.json").readText()) as JsonObject
    private val defs = schema["\$defs"] as JsonObject

    private fun def(name: String) = defs[name] as JsonObject
    private fun properties(name: String): Set<String> = (def(name)["properties"] as JsonObject).keys
    private fun enumOf(o: JsonObject): List<String> = (o["enum"] as JsonArray).map { (it as JsonString).value }

    private fun camel(key: String) = key.split('_').mapIndexed { i, w -> if (i == 0) w else w.replaceFirstChar(Char::uppercase) }
        .joinToString("")

    private fun fields(c: Class<*>): Set<String> =
        c.declaredFields.filter { !Modifier.isStatic(it.modifiers) && !it.isSynthetic }.map { it.name }.toSet()

    private val eventTypes = enumOf(schema["properties"]!!.let { (it as JsonObject)["type"] as JsonObject })

    @Test
    fun `every event type of the schema has its class, and no class is left out`() {
        assertEquals(eventTypes.toSet(), Event.readers.keys)
        val classes = Event::class.java.declaredClasses.filter { Event::class.java.isAssignableFrom(it) } -
            Event.Unknown::class.java
        assertEquals(eventTypes.size, classes.size)
        for (type in eventTypes) {
            val name = camel(type).replaceFirstChar(Char::uppercase)
            val c = classes.single { it.simpleName == name }
            assertEquals(properties("${type}_event").map(::camel).toSet() - "type", fields(c), type)
        }
    }

    @Test
    fun `every object inside the events has the schema's members`() {
        val models = mapOf(
            "position" to Position::class.java, "stop" to Stop::class.java, "stop_status" to StopStatus::class.java,
            "maneuver" to Maneuver::class.java, "leg" to Leg::class.java, "route" to Route::class.java,
            "snapped" to Snapped::class.java, "return_to_route" to WayBack::class.java,
            "progress" to Progress::class.java, "announcement" to Announcement::class.java,
            "request" to RouteRequest::class.java, "alternative_route" to AlternativeRoute::class.java,
            "probe_sample" to ProbeSample::class.java, "report_stop" to ReportStop::class.java,
            "report_body" to ReportBody::class.java,
        )
        for ((name, c) in models) {
            // A report body also keeps its JSON, to be sent on as it is.
            val extra = if (c == ReportBody::class.java) setOf("json") else emptySet()
            assertEquals(properties(name).map(::camel).toSet(), fields(c) - extra, name)
        }
    }

    @Test
    fun `every enumeration has the schema's values`() {
        val announcementKind = (def("announcement")["properties"] as JsonObject)["kind"] as JsonObject
        val purpose = (def("need_route_event")["properties"] as JsonObject)["purpose"] as JsonObject
        assertEquals(enumOf(def("nav_state")), NavState.entries.map { it.text })
        assertEquals(enumOf(def("stop_state")), StopState.entries.map { it.text })
        assertEquals(enumOf(def("reroute_reason")), RerouteReason.entries.map { it.text })
        assertEquals(enumOf(announcementKind), AnnouncementKind.entries.map { it.text })
        assertEquals(enumOf(purpose), RoutePurpose.entries.map { it.text })
    }
}
