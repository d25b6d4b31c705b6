package vesk

import org.junit.jupiter.api.Assertions.assertEquals
import org.junit.jupiter.api.Assertions.assertFalse
import org.junit.jupiter.api.Assertions.assertInstanceOf
import org.junit.jupiter.api.Assertions.assertNull
import org.junit.jupiter.api.Assertions.assertThrows
import org.junit.jupiter.api.Assertions.assertTrue
import org.junit.jupiter.api.Test
import org.junit.jupiter.params.ParameterizedTest
import org.junit.jupiter.params.provider.Arguments
import org.junit.jupiter.params.provider.MethodSource

class EngineTest {
    /** An engine guiding the sample trip, answered and one fix in. */
    private fun guiding(options: String? = null): Engine {
        val nav = Engine(options)
        val id = nav.start(Files.sampleStart).of<Event.NeedRoute>().single().id
        nav.routeAnswer(id, Files.sampleRoute)
        nav.update(1000, 10.4021, 51.1874, 12.0, 97.0, 5.0)
        return nav
    }

    @Test
    fun `the functions without a session`() {
        assertTrue(Regex("""\d+\.\d+\.\d+""").matches(Vesk.version()), Vesk.version())
        assertEquals(listOf("de-DE", "zh-TW", "pt-PT", "en-US", "en-US"),
                     listOf("de_AT", "zh-Hant-HK", "pt-BR", "xx", null).map { Vesk.languageFor(it) })
        val route = Vesk.routeParse(Files.sampleRoute)
        assertEquals(3, route.legs.size)
        assertEquals(Vesk.routeParseText(Files.sampleRoute), Json.parse(Vesk.routeParseText(Files.sampleRoute)).toJson())
        assertEquals("", Vesk.optionsFault("""{"arrive_m":30}"""))
        assertTrue(Vesk.optionsFault("""{"arrive_m":"30"}""").startsWith("""invalid type: string "30", expected f64 at line 1"""))
        val typo = Json.parse(Vesk.check("options", """{"arive_m":30}""")).asObj()
        assertTrue(typo.toJson().contains("arrive_m"), typo.toJson())
        assertTrue(Vesk.check("colour", "{}").startsWith("""{"error":"""))
    }

    @Test
    fun `a route answer that cannot be read is an UnreadableRoute with the engine's reason`() {
        val cases = mapOf(null to "not JSON", "{" to "not JSON", "[]" to "no trip", """{"trip":{}}""" to "no legs")
        for ((answer, reason) in cases) {
            assertEquals(reason, assertThrows(UnreadableRoute::class.java) { Vesk.routeParse(answer) }.reason)
        }
    }

    @Test
    fun `options the engine refuses`() {
        for (options in listOf("{", """{"arrive_m":"far"}""", """{"arrive_m":1,"arrive_m":2}""")) {
            assertThrows(UnusableOptions::class.java) { Engine(options) }
        }
        // Absent, empty and blank options are the defaults; so is a map.
        for (options in listOf(null, "", "  ")) Engine(options).use { assertFalse(it.closed) }
        Engine(mapOf("arrive_m" to 30, "continuous" to true)).use { assertFalse(it.closed) }
    }

    @Test
    fun `every call of a session, in the order a host makes them`() {
        guiding("""{"continuous":true}""").use { nav ->
            nav.journal(true)
            assertEquals("[]", nav.motion(1100, 0.5, 0.1, 0.0).text)
            assertEquals("progress", nav.update(2000, 10.4022, 51.1874, 12.0, 97.0, 5.0).first().type)
            nav.tick(2500)
            nav.chooseAlternative(7)  // none offered: nothing happens
            assertEquals("[]", nav.acceptFaster().text)  // nothing offered
            nav.setAvoid(listOf("tolls", "rockets"))
            val asked = nav.setStops(listOf(mapOf("id" to "school", "at" to listOf(10.449369, 51.200525)),
                                            mapOf("id" to "warehouse", "at" to listOf(10.425174, 51.209255))))
            val need = asked.of<Event.NeedRoute>().single()
            assertEquals(RerouteReason.STOPS_CHANGED, need.reason)
            assertEquals(listOf("school", "warehouse"), need.request.stops.map { it.id })
            nav.routeFailed(need.id)
            assertEquals(listOf(StopState.SKIPPED, StopState.PENDING, StopState.PENDING),
                         nav.stopStates().map { it.state })
            nav.skipStop("school")
            nav.reopenStop("school")
            nav.completeStops(listOf("school"))
            nav.completeStop("warehouse")
            assertEquals(emptyList<StopAhead>(), nav.stopsLeft())
            nav.reportsOff()
            nav.stop()
            val journal = nav.journalTake().lines().filter { it.isNotEmpty() }
            val calls = journal.mapNotNull { (Json.parse(it) as JsonObject)["call"]?.let { c -> (c as JsonString).value } }
            assertEquals(listOf("motion", "fix", "tick", "choose_alternative", "accept_faster", "set_avoid",
                                "set_stops_left", "route_failed", "skip_stop", "reopen_stop", "complete_stops",
                                "complete_stop", "reports_off", "stop"), calls)
            assertEquals("", nav.journalTake())
        }
    }

    @Test
    fun `free drive asks for matches and follows the matched road`() {
        Engine().use { nav ->
            assertEquals(Event.State(null, NavState.FREE_DRIVE), nav.startFreeDrive().single())
            var need: Event.NeedMatch? = null
            var t = 0L
            while (need == null && t < 10_000) {
                t += 1000
                need = nav.update(t, 10.4021 + t * 1e-7, 51.1874, 8.0, 90.0, 5.0).of<Event.NeedMatch>().firstOrNull()
            }
            checkNotNull(need)
            assertTrue(need.body.containsKey("points"))
            nav.matchFailed(need.id).single().let { assertEquals(Event.Connection(false, "the host reported a failure"), it) }
            nav.matchAnswer(need.id + 1, Files.sampleMatch)  // an id never asked: ignored
            assertEquals(NavState.IDLE, (nav.stop().last() as Event.State).state)
        }
    }

    @Test
    fun `stops left carry their state, and stop states list every stop`() {
        guiding().use { nav ->
            val left = nav.stopsLeft()
            assertEquals(listOf("bakery", "school", "warehouse"), left.map { it.stop.id })
            assertEquals(StopState.PENDING, left.first().state)
            assertEquals(listOf(1041L), left.first().stop.orderIds)
            assertEquals(JsonObject(mapOf("name" to JsonString("Lindholm Bakery"))), left.first().stop.extra)
        }
    }

    companion object {
        private fun bad(kind: Class<out ArgumentError>, message: String, call: (Engine) -> Any?) =
            Arguments.of(message, call, kind)

        private val missing = MissingArgument::class.java
        private val unreadable = UnreadableArgument::class.java

        @JvmStatic
        fun errors(): List<Arguments> = listOf(
            bad(missing, "vesk_start: no start parameters") { it.start(null as String?) },
            bad(unreadable, "vesk_start: start parameters: ") { it.start("") },
            bad(unreadable, "vesk_start: start parameters: invalid length 1") { it.start("""{"from":[10.4]}""") },
            bad(unreadable, "vesk_start_free_drive: free drive parameters: ") { it.startFreeDrive("[") },
            bad(missing, "vesk_complete_stop: no stop id") { it.completeStop(null) },
            bad(missing, "vesk_skip_stop: no stop id") { it.skipStop(null) },
            bad(missing, "vesk_reopen_stop: no stop id") { it.reopenStop(null) },
            bad(missing, "vesk_complete_stops: no stop ids") { it.completeStops(null as String?) },
            bad(unreadable, "vesk_complete_stops: stop ids: ") { it.completeStops("[1]") },
            bad(missing, "vesk_set_stops: no stops") { it.setStops(null as String?) },
            bad(unreadable, "vesk_set_stops: stops: ") { it.setStops("""[{"id":"a"}]""") },
            bad(missing, "vesk_set_avoid: no avoid list") { it.setAvoid(null as String?) },
            bad(unreadable, "vesk_set_avoid: avoid: ") { it.setAvoid("""{"tolls":1}""") },
        )

        @JvmStatic
        fun everyMethod(): List<Arguments> = listOf<Pair<String, (Engine) -> Any?>>(
            "start" to { it.start(Files.sampleStart) },
            "startFreeDrive" to { it.startFreeDrive() },
            "stop" to { it.stop() },
            "routeAnswer" to { it.routeAnswer(1, "{}") },
            "routeFailed" to { it.routeFailed(1) },
            "matchAnswer" to { it.matchAnswer(1, "{}") },
            "matchFailed" to { it.matchFailed(1) },
            "update" to { it.update(1, 10.0, 50.0) },
            "tick" to { it.tick(1) },
            "motion" to { it.motion(1, 0.0, 0.0, 0.0) },
            "completeStop" to { it.completeStop("a") },
            "completeStops" to { it.completeStops(listOf("a")) },
            "skipStop" to { it.skipStop("a") },
            "reopenStop" to { it.reopenStop("a") },
            "setStops" to { it.setStops("[]") },
            "setAvoid" to { it.setAvoid(listOf("tolls")) },
            "chooseAlternative" to { it.chooseAlternative(0) },
            "acceptFaster" to { it.acceptFaster() },
            "reportsOff" to { it.reportsOff() },
            "stopStates" to { it.stopStates() },
            "stopsLeft" to { it.stopsLeft() },
            "journal" to { it.journal(true) },
            "journalTake" to { it.journalTake() },
        ).map { (name, call) -> Arguments.of(name, call) }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("errors")
    fun `an argument the engine cannot use throws its typed error and changes nothing`(
        message: String, call: (Engine) -> Any?, kind: Class<out ArgumentError>,
    ) {
        guiding().use { nav ->
            val before = nav.stopsLeft()
            val error = assertThrows(ArgumentError::class.java) { call(nav) }
            assertInstanceOf(kind, error)
            assertTrue(error.message!!.startsWith(message), error.message)
            assertEquals(before, nav.stopsLeft())
            assertEquals("progress", nav.update(2000, 10.4022, 51.1874, 12.0, 97.0, 5.0).first().type)
        }
    }

    @Test
    fun `a reader's fault carries its place`() {
        Engine().use { nav ->
            val e = assertThrows(UnreadableArgument::class.java) { nav.start("""{"from":[10.4]}""") }
            assertEquals("start parameters", e.what)
            assertEquals(1 to 14, e.line to e.column)
            assertEquals("vesk_start", e.call)
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("everyMethod")
    fun `every method of a closed engine throws EngineClosed`(name: String, call: (Engine) -> Any?) {
        val nav = Engine()
        nav.close()
        nav.close()  // twice does nothing
        assertTrue(nav.closed)
        assertThrows(EngineClosed::class.java) { call(nav) }
    }

    @Test
    fun `threads sharing an engine by mistake, and one closing it, meet only EngineClosed`() {
        val nav = guiding()
        val failures = java.util.concurrent.ConcurrentLinkedQueue<Throwable>()
        val threads = (0 until 3).map { k ->
            Thread {
                try {
                    var t = 2000L + k
                    while (true) {
                        nav.update(t, 10.4022, 51.1874, 12.0, 97.0, 5.0)
                        nav.stopsLeft()
                        t += 3
                    }
                } catch (e: EngineClosed) {
                    // the end this test waits for
                } catch (e: Throwable) {
                    failures.add(e)
                }
            }.apply { start() }
        }
        Thread.sleep(50)
        nav.close()
        threads.forEach { it.join() }
        assertEquals(emptyList<Throwable>(), failures.toList())
    }

    @Test
    fun `texts beyond the first plane cross unchanged`() {
        Engine().use { nav ->
            val start = Files.sampleStart.replace("Lindholm Bakery", "Bäckerei 🥐 \u0000x".replace("\u0000", "\\u0000"))
            nav.start(start)
            val extra = nav.stopsLeft().first().stop.extra!!
            assertEquals(JsonString("Bäckerei 🥐 \u0000x"), extra["name"])
            assertNull(extra["other"])
        }
    }
}
