package vesk

import org.junit.jupiter.api.Assertions.assertEquals
import org.junit.jupiter.api.Assertions.assertTrue
import org.junit.jupiter.api.Test
import java.io.File
import java.nio.file.Files as NioFiles

/** The sample drive's journal, replayed through this package, gives the C build's texts byte for byte. */
class SameBytesTest {
    @Test
    fun `every call of the sample drive returns the C build's text`() {
        val dir = NioFiles.createTempDirectory("vesk-demo").toFile()
        try {
            val journal = File(dir, "journal.jsonl")
            val expected = Files.tool("demo", "--json", "--journal", journal.path).lines().dropLastWhile { it.isEmpty() }
            val calls = replay(journal.readText())
            assertEquals(expected.size, calls.size, "calls replayed")
            for ((n, call) in calls.withIndex()) {
                assertEquals(expected[n], call.events.text, "call ${n + 1} (${call.name})")
            }
            // Every event of the drive has its typed class: none is left Unknown.
            val events = calls.flatMap { it.events }
            assertEquals(emptyList<Event>(), events.filterIsInstance<Event.Unknown>())
            val types = events.map { it.type }.toSet()
            assertTrue(types.containsAll(listOf("route", "progress", "announcement", "arrive", "need_match")), "$types")
        } finally {
            dir.deleteRecursively()
        }
    }
}
