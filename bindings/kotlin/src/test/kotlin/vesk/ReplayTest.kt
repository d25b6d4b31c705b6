package vesk

import org.junit.jupiter.api.Assertions.assertEquals
import org.junit.jupiter.api.Assertions.assertThrows
import org.junit.jupiter.api.Test

class ReplayTest {
    @Test
    fun `a journal line that cannot be replayed names its line`() {
        val cases = mapOf(
            "{\"call\":\"tick\",\"time_ms\":1}\nnot json" to "line 2: not JSON",
            "[1]" to "line 1: not an object",
            "{\"call\":\"motion\",\"m\":[1]}" to "line 1: \"m\"",
            "{\"call\":\"fix\",\"time\":1}" to "line 1: \"at\" expected",
            "{\"call\":\"tick\"}" to "line 1: an integer \"time_ms\" expected",
            "{\"call\":\"route_answer\",\"id\":-1,\"answer\":{}}" to "line 1: an unsigned integer \"id\"",
            "{\"call\":\"warp\"}" to "line 1: unknown call \"warp\"",
        )
        for ((journal, message) in cases) {
            val e = assertThrows(IllegalArgumentException::class.java) { replay(journal) }
            if (!e.message!!.startsWith(message)) throw AssertionError("$journal: ${e.message}")
        }
    }

    @Test
    fun `a journal without a snapshot line replays on the default options`() {
        val calls = replay("{\"call\":\"tick\",\"time_ms\":1000}\n\n{\"call\":\"stop\"}\n")
        assertEquals(listOf("tick", "stop"), calls.map { it.name })
        assertEquals(listOf("[]", """[{"state":"idle","type":"state"}]"""), calls.map { it.events.text })
    }
}
