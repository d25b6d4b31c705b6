package vesk

import org.junit.jupiter.api.Assertions.assertEquals
import org.junit.jupiter.api.Assertions.assertNotEquals
import org.junit.jupiter.api.Assertions.assertThrows
import org.junit.jupiter.api.Assertions.assertTrue
import org.junit.jupiter.api.Test
import java.io.File
import java.util.concurrent.TimeUnit
import kotlin.random.Random

/**
 * The events read from the engine's bytes equal the ones of the plain path
 * (text, tree, then typed objects), on every event of the sample drive and of
 * the fuzz sessions kept in the repository, on progress events with every
 * optional member, escapes, text beyond ASCII and hard numbers, and on shapes
 * the reader must leave to the plain path.
 */
class EventReaderTest {
    private fun assertSame(text: String) {
        val bytes = text.toByteArray(Charsets.UTF_8)
        val read = Events.read(bytes)
        assertEquals(Events.plain(text), read.toList(), text)
        assertEquals(text, read.text)
    }

    private fun progress(vararg changes: Pair<String, String>): String {
        var t = FULL
        for ((from, to) in changes) {
            check(from in t) { from }
            t = t.replace(from, to)
        }
        return t
    }

    @Test
    fun `every event of the sample drive is the plain path's, progress read without it`() {
        val texts = Files.tool("demo", "--json").lines().filter { it.startsWith("[") }
        assertTrue(texts.size > 500)
        var progress = 0
        for (text in texts) {
            assertSame(text)
            val events = Events.plain(text)
            progress += events.count { it is Event.Progress }
            // only the other events go the plain way
            assertEquals(events.count { it !is Event.Progress }, EventReader.plainEvents(text.toByteArray()), text)
        }
        assertTrue(progress > 500)
    }

    @Test
    fun `every event of the kept fuzz sessions is the plain path's`() {
        val binary = File(System.getenv("VESK_FUZZ_REGRESS") ?: File(Files.build, "fuzz_regress_test").path)
        check(binary.canExecute()) { "$binary is not built (cmake --build build --target fuzz_regress_test)" }
        val trace = File.createTempFile("vesk-fuzz", ".txt")
        try {
            val run = ProcessBuilder(binary.path, "--gtest_filter=*/FuzzInputs.*/session")
                .redirectOutput(ProcessBuilder.Redirect.DISCARD).redirectError(trace)
            run.environment()["VESK_FUZZ_TRACE"] = "1"
            val p = run.start()
            check(p.waitFor(10, TimeUnit.MINUTES) && p.exitValue() == 0) { "the fuzz sessions failed" }
            // Read as bytes (Latin-1), each text UTF-8 again.
            val texts = trace.readText(Charsets.ISO_8859_1).lineSequence().mapNotNull { line ->
                val at = line.indexOf(" -> [")
                if (at < 0) null else String(line.substring(at + 4).toByteArray(Charsets.ISO_8859_1), Charsets.UTF_8)
            }.toList()
            assertTrue(texts.size > 1000, "${texts.size} texts")
            for (text in texts) assertSame(text)
        } finally {
            trace.delete()
        }
    }

    @Test
    fun `progress events with every optional member, escapes, text beyond ASCII and hard numbers`() {
        val cases = listOf(
            FULL,
            progress("\"calm\":true" to "\"calm\":false", "\"lanes\":[{\"valid\":true}]" to "\"lanes\":null",
                "\"return_to_route\":{\"bearing_deg\":97.5,\"distance_m\":31.25}" to "\"return_to_route\":null",
                "\"road_name\":\"Quay Street\"" to "\"road_name\":null", "\"sign\":{\"exit\":\"12a\"}" to "\"sign\":null",
                "\"speed_limit_kph\":50.0" to "\"speed_limit_kph\":null"),
            progress("\"road_name\":\"Quay Street\"" to
                "\"road_name\":\"Rue de l'\u00c9glise \\\"Nord\\\" \\\\ \\n\\t\\u0001 \\u00e9 \u4e2d \ud83d\ude97 \\ud83d\\ude97\"",
                "\"id\":\"bakery\"" to "\"id\":\"caf\u00e9 \\\"2\\\"\""),
            progress("\"along_leg_m\":1.3783715948085744" to "\"along_leg_m\":-0.0",
                "\"leg_left_m\":2548.5170432652153" to "\"leg_left_m\":1e-7",
                "\"leg_left_s\":215.78330176976442" to "\"leg_left_s\":1.5E+300",
                "\"run_left_m\":7497.384763229458" to "\"run_left_m\":5e-324",
                "\"run_left_s\":663.2833017697644" to "\"run_left_s\":1.7976931348623157e308",
                "\"off_m\":0.928" to "\"off_m\":1e-400",
                "\"bearing\":97.02573195463157" to "\"bearing\":1e400",
                "\"to_next_maneuver_m\":598.6416704822226" to "\"to_next_maneuver_m\":7497.38476322945812345678901234"),
            progress("\"stop_etas_s\":[215.78330176976442,416.1833017697644]" to "\"stop_etas_s\":[]",
                "\"stop_states\":[{\"id\":\"bakery\",\"state\":\"pending\"},{\"id\":\"school\",\"state\":\"approaching\"}]" to
                    "\"stop_states\":[]"),
            progress("\"stop_etas_s\":[215.78330176976442,416.1833017697644]" to
                "\"stop_etas_s\":[null,0,-0,123456789012345678901,0.1,0.30000000000000004,2.2250738585072014e-308]"),
            // not finite numbers, as the engine writes them
            progress("\"along_leg_m\":1.3783715948085744" to "\"along_leg_m\":null", "\"bearing\":97.02573195463157" to "\"bearing\":null"),
        )
        for (text in cases) {
            assertSame(text)
            assertEquals(0, EventReader.plainEvents(text.toByteArray()), text)
        }
        val odd = Events.read(cases[2].toByteArray()).single() as Event.Progress
        assertEquals("Rue de l'\u00c9glise \"Nord\" \\ \n\t\u0001 \u00e9 \u4e2d \ud83d\ude97 \ud83d\ude97", odd.progress.roadName)
        assertEquals("caf\u00e9 \"2\"", odd.progress.stopStates[0].id)
        val hard = (Events.read(cases[3].toByteArray()).single() as Event.Progress).progress
        assertEquals((-0.0).toRawBits(), hard.alongLegM.toRawBits())
        assertEquals(listOf(1e-7, 1.5e300, java.lang.Double.MIN_VALUE, Double.MAX_VALUE, 0.0, Double.POSITIVE_INFINITY),
            listOf(hard.legLeftM, hard.legLeftS, hard.runLeftM, hard.runLeftS, hard.snapped.offM, hard.snapped.bearing))
    }

    @Test
    fun `shapes the reader does not know go the plain way and give its objects`() {
        val cases = listOf(
            progress("\"leg\":0," to "\"leg\":0,\"new_member\":[1,{\"a\":\"}\"}],"),  // a member it does not know
            progress("\"calm\":true,\"estimated\":true" to "\"estimated\":true,\"calm\":true"),  // another order
            progress("\"type\":\"progress\"}" to "\"type\":\"progress\",\"extra\":1}"),
            progress("\"against\":false" to "\"against\":0"),  // Unknown by the plain path
            progress("\"leg\":0," to "\"leg\":1.0,"),  // Unknown too: an index must be whole
            progress("\"state\":\"approaching\"" to "\"state\":\"hovering\""),
            progress("\"to_next_maneuver_m\"" to "\"to_next_mXneuver_m\""),  // a long key unlike in its middle only
            "[{\"type\":\"future_event\",\"value\":[1.5,\"\u00e9\"]}," + FULL.substring(1),
            "[]",
        )
        for (text in cases) assertSame(text)
        for (text in cases.take(7)) assertNotEquals(0, EventReader.plainEvents(text.toByteArray()), text)
        // not a compact array: the plain path reads the whole text
        for (text in listOf(" []", "[ ]", FULL.dropLast(1) + " ]", "[\"x\"]")) {
            assertEquals(-1, EventReader.plainEvents(text.toByteArray()), text)
            assertSame(text)
        }
    }

    @Test
    fun `numbers read from the bytes are the doubles of their texts`() {
        val random = Random(12345)
        repeat(10_000) { k ->
            val x = if (k % 2 == 0) Double.fromBits(random.nextLong()) else random.nextDouble() * Math.pow(10.0, random.nextInt(-20, 20).toDouble())
            if (!x.isFinite()) return@repeat
            val text = progress("\"along_leg_m\":1.3783715948085744" to "\"along_leg_m\":$x")
            val read = (Events.read(text.toByteArray()).single() as Event.Progress).progress.alongLegM
            assertEquals(x.toRawBits(), read.toRawBits(), text)
        }
    }

    @Test
    fun `other events read from the bytes give the plain path's objects, bodies read when first used`() {
        val body = "{\"costing\":\"auto\",\"shape\":[{\"lat\":51.1874,\"lon\":-0.0,\"time\":1718000000}," +
            "{\"lat\":1E+2,\"lon\":1.5e-7,\"time\":0}],\"name\":\"Stra\\u00dfe \\\"3\\\" \u00e9 \ud83d\ude97\",\"a\":1,\"a\":2," +
            "\"empty\":{},\"none\":[],\"flags\":[true,false,null]}"
        val cases = listOf(
            "[{\"body\":$body,\"id\":7,\"type\":\"need_match\"}]",
            // white space inside a body: its tree comes from the plain path
            "[{\"body\":{\"a\": [1, 2]},\"id\":8,\"type\":\"need_match\"}]",
            "[{\"announcement\":{\"kind\":\"pre\",\"leg\":0,\"maneuver\":3,\"text\":\"Turn left onto \\\"M\u00fchlweg\\\"\"}," +
                "\"type\":\"announcement\"}," + FULL.substring(1),
            "[{\"limit_kph\":50.0,\"speed_kph\":61.25,\"type\":\"speeding\"},{\"type\":\"speeding_ended\"}]",
            // Unknown: a type not known, a member of the wrong kind, no type at all
            "[{\"type\":\"later\",\"x\":[{\"y\":\"\\u0041\"}]},{\"limit_kph\":\"fast\",\"speed_kph\":1,\"type\":\"speeding\"},{\"z\":1}]",
            // white space between members: the whole event from the plain path
            "[{\"limit_kph\": 50.0,\"speed_kph\":61.25,\"type\":\"speeding\"}]",
        )
        for (text in cases) assertSame(text)
        val unknown = Events.read(cases[4].toByteArray()).filterIsInstance<Event.Unknown>()
        assertEquals(listOf("later", "speeding", ""), unknown.map { it.type })
        assertEquals(listOf("{\"type\":\"later\",\"x\":[{\"y\":\"\\u0041\"}]}", "{\"z\":1}"), listOf(unknown[0].text, unknown[2].text))
        // A body's tree, made when first used and written again, is the plain path's.
        val match = Events.read(cases[0].toByteArray()).single() as Event.NeedMatch
        val plain = Events.plain(cases[0]).single() as Event.NeedMatch
        assertEquals(plain.body.toJson(), match.body.toJson())
        assertEquals(JsonNumber("2"), match.body["a"])
        assertEquals("Stra\u00dfe \"3\" \u00e9 \ud83d\ude97", (match.body["name"] as JsonString).value)
    }

    @Test
    fun `stop states given again are the ones of their bytes, and cannot be changed`() {
        val two = "\"stop_states\":[{\"id\":\"bakery\",\"state\":\"pending\"},{\"id\":\"school\",\"state\":\"approaching\"}]"
        val a = FULL
        val b = progress(two to "\"stop_states\":[{\"id\":\"bakery\",\"state\":\"done\"},{\"id\":\"school\",\"state\":\"approaching\"}]")
        // one stop fewer: the first bytes of the list before, but not the list
        val c = progress(two to "\"stop_states\":[{\"id\":\"bakery\",\"state\":\"pending\"}]")
        for (text in listOf(a, a, b, a, c, a, c, c, b)) assertSame(text)
        val states = (Events.read(a.toByteArray()).single() as Event.Progress).progress.stopStates
        assertThrows(UnsupportedOperationException::class.java) { (states as MutableList<StopStatus>).clear() }
        assertEquals(2, (Events.read(a.toByteArray()).single() as Event.Progress).progress.stopStates.size)
    }

    private companion object {
        // A progress event as the engine writes it, with every optional member.
        const val FULL = "[{\"progress\":{\"along_leg_m\":1.3783715948085744,\"calm\":true,\"estimated\":true," +
            "\"lanes\":[{\"valid\":true}],\"leg\":0,\"leg_left_m\":2548.5170432652153,\"leg_left_s\":215.78330176976442," +
            "\"maneuver\":2,\"return_to_route\":{\"bearing_deg\":97.5,\"distance_m\":31.25},\"road_name\":\"Quay Street\"," +
            "\"run_left_m\":7497.384763229458,\"run_left_s\":663.2833017697644,\"sign\":{\"exit\":\"12a\"}," +
            "\"snapped\":{\"against\":false,\"along_m\":1.3783715948085744,\"bearing\":97.02573195463157,\"off_m\":0.928," +
            "\"point\":{\"lat\":51.187398483725445,\"lng\":10.40211962886325},\"seg\":0},\"speed_limit_kph\":50.0," +
            "\"stop_etas_s\":[215.78330176976442,416.1833017697644],\"stop_states\":[{\"id\":\"bakery\",\"state\":\"pending\"}," +
            "{\"id\":\"school\",\"state\":\"approaching\"}],\"to_next_maneuver_m\":598.6416704822226},\"type\":\"progress\"}]"
    }
}
