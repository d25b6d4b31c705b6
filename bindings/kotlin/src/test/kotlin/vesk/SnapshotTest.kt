package vesk

import org.junit.jupiter.api.Assertions.assertEquals
import org.junit.jupiter.api.Assertions.assertThrows
import org.junit.jupiter.api.Assertions.assertTrue
import org.junit.jupiter.api.Test
import java.io.File
import java.nio.file.Files as NioFiles

/** Engine.snapshot and Engine.restore: a restored session goes on exactly as the original. */
class SnapshotTest {
    /** The sample drive's journal (tunnel, reroute, stops, free drive): its options and its call lines. */
    private val demo: Pair<String?, List<JsonObject>> by lazy {
        val dir = NioFiles.createTempDirectory("vesk-snapshot").toFile()
        try {
            val journal = File(dir, "journal.jsonl")
            Files.tool("demo", "--json", "--journal", journal.path)
            val lines = journal.readLines().filter { it.isNotBlank() }.map { Json.parse(it) as JsonObject }
            lines.first()["options"]?.toJson() to lines.filter { it["call"] != null }
        } finally {
            dir.deleteRecursively()
        }
    }

    private fun name(line: JsonObject) = (line["call"] as JsonString).value

    @Test
    fun `a restored session gives the same texts as the original at every point tried`() {
        val (options, calls) = demo
        val points = listOf(1, 2, 3, calls.size / 4, calls.size / 2, calls.size * 3 / 4, calls.size - 1, calls.size)
        for (point in points.distinct()) {
            Engine(options).use { original ->
                for (line in calls.subList(0, point)) replayOne(original, name(line), line)
                val saved = original.snapshot()
                Engine.restore(saved).use { restored ->
                    assertEquals(saved, restored.snapshot(), "a restored session's snapshot, after call $point")
                    for (n in point until calls.size) {
                        val line = calls[n]
                        val want = replayOne(original, name(line), line).text
                        val got = replayOne(restored, name(line), line).text
                        assertEquals(want, got, "snapshot after call $point: call ${n + 1} (${name(line)})")
                    }
                    assertEquals(original.stopStates(), restored.stopStates())
                }
            }
        }
    }

    @Test
    fun `a journal switched on mid-drive replays from the session it carries`() {
        val (options, calls) = demo
        Engine(options).use { nav ->
            val half = calls.size / 2
            for (line in calls.subList(0, half)) replayOne(nav, name(line), line)
            nav.journal(true)
            val live = calls.subList(half, calls.size).map { replayOne(nav, name(it), it).text }
            val journal = nav.journalTake()
            assertTrue(journal.substringBefore('\n').contains("\"session\":"))
            assertEquals(live, replay(journal).map { it.events.text })
        }
    }

    @Test
    fun `a text that is no usable snapshot throws with the reason`() {
        for (text in listOf("", "not json", "{}", "[1]", "\"snapshot\"")) {
            val e = assertThrows(UnusableSnapshot::class.java) { Engine.restore(text) }
            assertTrue(e.fault.isNotEmpty(), "no reason for $text")
            assertEquals("vesk_restore", e.call)
        }
    }

    @Test
    fun `a snapshot of a closed engine throws`() {
        val nav = Engine()
        nav.close()
        assertThrows(EngineClosed::class.java) { nav.snapshot() }
    }
}
