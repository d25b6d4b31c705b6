package vesk

import org.junit.jupiter.api.Assertions.assertEquals
import org.junit.jupiter.api.Assertions.assertThrows
import org.junit.jupiter.api.Test

class JsonTest {
    @Test
    fun `values read and written again keep their text`() {
        for (text in listOf(
            """{"b":1,"a":[true,false,null],"c":-0.000123e+45,"d":"x\"\\\n\u0001y"}""",
            "[]", "{}", "1.0", "12345678901234567890", """"🥐"""", """{"a\"b":1,"ab":2,"é":{"ab":3}}""",
            // Many keys, more than the table of known keys has slots: each still read as written.
            (0 until 3000).joinToString(",", "{", "}") { "\"k$it\":$it" },
        )) {
            assertEquals(text.replace("\\u0001", "\\u0001"), Json.parse(text).toJson())
        }
        assertEquals(JsonString("é/\u00e9"), Json.parse(""""\u00e9\/é""""))
        assertEquals(JsonNumber("97.0"), (Json.parse(""" { "h" : 97.0 } """) as JsonObject)["h"])
    }

    @Test
    fun `numbers read to the same double as the JDK reads them`() {
        val random = java.util.Random(7)
        val texts = mutableListOf("0", "-0", "0.0", "1e22", "1e23", "9007199254740993", "123456789012345678901",
                                  "0.000123", "-1.5E-7", "4.9e-324", "1.7976931348623157e308", "380.0344204551438",
                                  "89.99664950521901", "0.30000000000000004", "10.409688999999998", "2e-22", "1e-23")
        repeat(20000) {
            val d = when (it % 4) {
                0 -> random.nextDouble() * 1000
                1 -> Double.fromBits(random.nextLong())
                2 -> Math.round(random.nextDouble() * 1e9) / 1e6
                else -> random.nextGaussian() * 1e-5
            }
            if (d.isFinite()) texts.add(d.toString())
        }
        for (t in texts) {
            assertEquals(t.toDouble().toRawBits(), JsonNumber(t).double.toRawBits(), t)
        }
    }

    @Test
    fun `what is not one JSON value is refused`() {
        for (text in listOf("", "{", "[1,]", "01x", "1 2", "\"a", "{\"a\" 1}", "tru", "-", "1.", "1e", "\"\\x\"")) {
            assertThrows(JsonException::class.java, { Json.parse(text) }, text)
        }
    }

    @Test
    fun `Kotlin values as JSON`() {
        assertEquals("""{"a":[1,2.5,null,"x"],"b":true,"c":null}""",
                     Json.of(mapOf("a" to listOf(1, 2.5, Double.NaN, "x"), "b" to true, "c" to null)).toJson())
    }

    @Test
    fun `an event of a type not known yet, or one that cannot be read, stays Unknown with its text`() {
        val events = Events.parse("""[{"type":"weather","rain":true},{"state":"parked","type":"state"},{"type":"speeding_ended"}]""")
        assertEquals(listOf("weather", "state", "speeding_ended"), events.map { it.type })
        val unknown = events[0] as Event.Unknown
        assertEquals("""{"type":"weather","rain":true}""", unknown.text)
        assertEquals(JsonBool(true), unknown.json["rain"])
        assertEquals("""{"state":"parked","type":"state"}""", (events[1] as Event.Unknown).text)
        assertEquals(Event.SpeedingEnded, events[2])
    }
}
