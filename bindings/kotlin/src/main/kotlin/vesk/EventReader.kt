package vesk

import java.nio.ByteBuffer
import java.nio.ByteOrder

/**
 * Reads the events of a call straight from the engine's UTF-8 bytes in one
 * pass, without a text or a tree in between, for the event every fix brings
 * ("progress"): keys are matched byte for byte in the order the engine writes
 * them, numbers converted from the bytes. Any other event, and a progress
 * event not exactly of that shape (a member added, moved or of another kind),
 * is cut out and read by the plain path ([Json] then [Event.of]), so both
 * paths give equal objects for every text.
 */
internal class EventReader private constructor(private val b: ByteArray) {
    private var i = 0
    private var plainEvents = 0
    private val longs = ByteBuffer.wrap(b).order(ByteOrder.LITTLE_ENDIAN)

    /** Thrown where the bytes are not of the shape this reader expects; it never leaves the reader. */
    private object Unexpected : RuntimeException(null, null, false, false)

    private fun fail(): Nothing = throw Unexpected

    /**
     * Bytes the engine writes between two values, e.g. `,"leg":` (a member's
     * key with the comma before it), with little-endian words for [key].
     */
    private class Key(pattern: String) {
        val bytes = pattern.toByteArray(Charsets.UTF_8)
        // The whole words, then the last eight bytes (overlapping the word before).
        val words = LongArray(bytes.size / 8 + 1).also { w ->
            val all = ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN)
            if (bytes.size >= 8) {
                for (k in 0 until bytes.size / 8) w[k] = all.getLong(8 * k)
                w[w.size - 1] = all.getLong(bytes.size - 8)
            }
        }
    }

    private fun at(k: Int): Int = if (k < b.size) b[k].toInt() else -1

    private fun expect(c: Char) {
        if (i >= b.size || b[i].toInt() != c.code) fail()
        i++
    }

    /** The bytes of [name] at the cursor, then past them; false, cursor unmoved, when others are there. Compared eight at a time. */
    private fun key(name: Key): Boolean {
        val at = i
        val n = name.bytes.size
        if (at + n > b.size) return false
        val words = name.words
        if (n >= 8) {
            var k = 0
            while (k < words.size - 1) {
                if (longs.getLong(at + 8 * k) != words[k]) return false
                k++
            }
            if (longs.getLong(at + n - 8) != words[k]) return false
        } else {
            for (k in 0 until n) if (b[at + k] != name.bytes[k]) return false
        }
        i = at + n
        return true
    }

    private fun need(name: Key) {
        if (!key(name)) fail()
    }

    private fun bool(): Boolean = when {
        startsWith(TRUE) -> { i += 4; true }
        startsWith(FALSE) -> { i += 5; false }
        else -> fail()
    }

    private fun startsWith(word: ByteArray): Boolean {
        if (i + word.size > b.size) return false
        for (k in word.indices) if (b[i + k] != word[k]) return false
        return true
    }

    /**
     * A number; NaN where the engine wrote null, as the plain path reads it.
     * One pass checks the JSON grammar and gathers the significant digits;
     * every way to the double below rounds correctly, so it is the double
     * the plain path gets from the same text.
     */
    private fun double(): Double {
        val b = b
        val start = i
        var j = start
        val negative = j < b.size && b[j] == MINUS
        if (negative) j++
        var mantissa = 0L
        var digits = 0
        var exponent = 0
        var many = false
        var first = j
        while (j < b.size) {
            val c = b[j] - ZERO
            if (c < 0 || c > 9) break
            if (mantissa != 0L || c != 0) {
                if (digits < 18) { mantissa = mantissa * 10 + c; digits++ } else { many = true; exponent++ }
            }
            j++
        }
        if (j == first) return nullOrFail()
        if (j < b.size && b[j] == DOT) {
            j++
            first = j
            while (j < b.size) {
                val c = b[j] - ZERO
                if (c < 0 || c > 9) break
                if (mantissa != 0L || c != 0) {
                    if (digits < 18) { mantissa = mantissa * 10 + c; digits++; exponent-- } else many = true
                } else {
                    exponent--
                }
                j++
            }
            if (j == first) fail()
        }
        if (j < b.size && (b[j] == LOWER_E || b[j] == UPPER_E)) {
            j++
            val minus = j < b.size && b[j] == MINUS
            if (j < b.size && (b[j] == MINUS || b[j] == PLUS)) j++
            first = j
            var e = 0
            while (j < b.size) {
                val c = b[j] - ZERO
                if (c < 0 || c > 9) break
                if (e < 100_000) e = e * 10 + c
                j++
            }
            if (j == first) fail()
            exponent += if (minus) -e else e
        }
        i = j
        if (!many) {
            if (mantissa == 0L) return if (negative) -0.0 else 0.0
            if (mantissa <= (1L shl 53) && exponent >= -22 && exponent <= 22) {
                val m = mantissa.toDouble()
                val v = if (exponent >= 0) m * exactPowersOfTen[exponent] else m / exactPowersOfTen[-exponent]
                return if (negative) -v else v
            }
            val v = eiselLemire(mantissa, exponent)
            if (!v.isNaN()) return if (negative) -v else v
        }
        return String(b, start, j - start, Charsets.ISO_8859_1).toDouble()
    }

    /** The null the engine writes for a number that was not finite. */
    private fun nullOrFail(): Double {
        if (!startsWith(NULL)) fail()
        i += 4
        return Double.NaN
    }

    /** A whole number as the plain path takes one (digits only, else that path decides). */
    private fun int(): Int {
        var j = i
        val negative = at(j) == '-'.code
        if (negative) j++
        val first = j
        var v = 0L
        while (j < b.size && b[j].toInt() in '0'.code..'9'.code) {
            v = v * 10 + (b[j] - '0'.code.toByte())
            j++
        }
        val c = at(j)
        if (j == first || j - first > 18 || c == '.'.code || c == 'e'.code || c == 'E'.code) fail()
        i = j
        return (if (negative) -v else v).toInt()
    }

    /** A text; short plain ones (stop ids) come from a small table, others are decoded. */
    private fun string(): String {
        if (at(i) != QUOTE) fail()
        val start = i + 1
        var j = start
        var h = 0
        while (true) {
            if (j >= b.size) fail()
            val c = b[j].toInt()
            if (c == QUOTE) break
            if (c == '\\'.code || c < 0x20) return escaped(start)  // negative: beyond ASCII
            h = 31 * h + c
            j++
        }
        i = j + 1
        val n = j - start
        if (n > 32) return String(b, start, n, Charsets.ISO_8859_1)
        val slot = (h xor (h ushr 16)) and (TEXTS - 1)
        val known = texts[slot]
        if (known != null && known.length == n) {
            var same = true
            for (k in 0 until n) if (known[k].code != b[start + k].toInt()) { same = false; break }
            if (same) return known
        }
        return String(b, start, n, Charsets.ISO_8859_1).also { texts[slot] = it }
    }

    /** A text with escapes or beyond ASCII, read as the plain path reads it. */
    private fun escaped(start: Int): String {
        var j = start
        while (true) {
            if (j >= b.size) fail()
            val c = b[j].toInt()
            if (c == QUOTE) break
            j += if (c == '\\'.code) 2 else 1
        }
        i = j + 1
        return (Json.parse(String(b, start - 1, j - start + 2, Charsets.UTF_8)) as? JsonString)?.value ?: fail()
    }

    /** Any value, as the plain path reads it. */
    private fun any(): JsonValue {
        val start = i
        skip()
        return Json.parse(String(b, start, i - start, Charsets.UTF_8))
    }

    /** Past one value of any kind. */
    private fun skip() {
        val c = at(i)
        if (c == QUOTE) return skipString()
        if (c != '{'.code && c != '['.code) {
            while (true) {
                val d = at(i)
                if (d == -1) fail()
                if (d == ','.code || d == '}'.code || d == ']'.code) return
                i++
            }
        }
        var depth = 0
        while (true) {
            val d = at(i)
            if (d == -1) fail()
            if (d == QUOTE) {
                skipString()
                continue
            }
            i++
            if (d == '{'.code || d == '['.code) depth++
            else if (d == '}'.code || d == ']'.code) {
                if (--depth == 0) return
            }
        }
    }

    private fun skipString() {
        i++
        while (true) {
            val d = at(i)
            if (d == -1) fail()
            i += if (d == '\\'.code) 2 else 1
            if (d == QUOTE) return
        }
    }

    private fun <E : Enum<E>> enumOf(values: Array<E>, texts: Array<ByteArray>): E {
        if (at(i) != QUOTE) fail()
        i++
        for (k in values.indices) {
            val t = texts[k]
            if (i + t.size < b.size && b[i + t.size].toInt() == QUOTE && startsWith(t)) {
                i += t.size + 1
                return values[k]
            }
        }
        fail()
    }

    // --- the progress event

    /** The snapped position, after `,"snapped":{"against":`. */
    private fun snapped(): Snapped {
        val against = bool()
        need(K_ALONG_M); val alongM = double()
        need(K_BEARING); val bearing = double()
        need(K_OFF_M); val offM = double()
        need(K_POINT); val lat = double()
        need(K_LNG); val lng = double()
        need(K_SEG); val seg = int()
        expect('}')
        return Snapped(against, alongM, bearing, offM, Position(lat, lng), seg)
    }

    private fun doubles(): List<Double> {
        expect('[')
        val out = ArrayList<Double>(4)
        if (at(i) == ']'.code) { i++; return out }
        while (true) {
            out.add(double())
            when (at(i++)) {
                ']'.code -> return out
                ','.code -> continue
                else -> fail()
            }
        }
    }

    private fun stopStates(): List<StopStatus> {
        expect('[')
        val out = ArrayList<StopStatus>(4)
        if (at(i) == ']'.code) { i++; return out }
        while (true) {
            need(K_ID); val id = string()
            need(K_STATE); val state = enumOf(STOP_STATES, STOP_STATE_TEXTS)
            expect('}')
            out.add(StopStatus(id, state))
            when (at(i++)) {
                ']'.code -> return out
                ','.code -> continue
                else -> fail()
            }
        }
    }

    /**
     * The members of a progress object in the engine's order (the optional ones
     * may be absent), each key matched with the punctuation before it.
     */
    private fun progress(): Progress {
        need(K_ALONG_LEG_M); val alongLegM = double()
        // The plain path takes an optional member as true only when it is true.
        val calm = if (key(K_CALM)) bool() else false
        val estimated = if (key(K_ESTIMATED)) bool() else false
        val lanes = if (key(K_LANES)) any() else null
        need(K_LEG); val leg = int()
        need(K_LEG_LEFT_M); val legLeftM = double()
        need(K_LEG_LEFT_S); val legLeftS = double()
        need(K_MANEUVER); val maneuver = int()
        var wayBack: WayBack? = null
        if (key(K_RETURN_TO_ROUTE)) {
            val bearing = double()
            need(K_DISTANCE_M); val distance = double(); expect('}')
            wayBack = WayBack(bearing, distance)
        } else {
            key(K_NO_RETURN_TO_ROUTE)
        }
        var roadName: String? = null
        if (key(K_ROAD_NAME)) {
            if (startsWith(NULL)) i += 4 else roadName = string()
        }
        need(K_RUN_LEFT_M); val runLeftM = double()
        need(K_RUN_LEFT_S); val runLeftS = double()
        val sign = if (key(K_SIGN)) any() else null
        need(K_SNAPPED); val snapped = snapped()
        var limit: Double? = null
        if (key(K_SPEED_LIMIT_KPH)) {
            if (startsWith(NULL)) i += 4 else limit = double()
        }
        need(K_STOP_ETAS_S); val etas = doubles()
        need(K_STOP_STATES); val states = stopStates()
        need(K_TO_NEXT_MANEUVER_M); val toNext = double()
        expect('}')
        return Progress(
            alongLegM, calm, estimated, lanes, leg, legLeftM, legLeftS, maneuver, wayBack, roadName, runLeftM,
            runLeftS, sign, snapped, limit, etas, states, toNext,
        )
    }

    /** The event at the cursor (its opening brace). */
    private fun event(): Event {
        val start = i
        if (key(K_PROGRESS)) {
            try {
                val p = progress()
                need(K_TYPE)
                return Event.Progress(p)
            } catch (e: Unexpected) {
                // read below by the plain path
            }
        }
        i = start
        skip()
        plainEvents++
        val text = String(b, start, i - start, Charsets.UTF_8)
        return Event.of(Json.parse(text) as JsonObject, text)
    }

    /** The events of the array, or null when it is not a compact array of objects. */
    private fun events(): List<Event>? = try {
        expect('[')
        val out = ArrayList<Event>(2)
        if (at(i) == ']'.code) {
            i++
        } else {
            while (true) {
                if (at(i) != '{'.code) fail()
                out.add(event())
                when (at(i++)) {
                    ']'.code -> break
                    ','.code -> continue
                    else -> fail()
                }
            }
        }
        if (i != b.size) fail()
        out
    } catch (e: Unexpected) {
        null
    } catch (e: JsonException) {
        null
    }

    companion object {
        private const val QUOTE = '"'.code
        private const val MINUS = '-'.code.toByte()
        private const val PLUS = '+'.code.toByte()
        private const val DOT = '.'.code.toByte()
        private const val ZERO = '0'.code.toByte()
        private const val LOWER_E = 'e'.code.toByte()
        private const val UPPER_E = 'E'.code.toByte()

        // Shared by every reader; a slot read by one thread while another writes it
        // is harmless, since every hit is compared with the bytes.
        private const val TEXTS = 256
        private val texts = arrayOfNulls<String>(TEXTS)

        private fun bytes(text: String) = text.toByteArray(Charsets.UTF_8)
        private val TRUE = bytes("true")
        private val FALSE = bytes("false")
        private val NULL = bytes("null")
        private val K_PROGRESS = Key("{\"progress\":")
        private val K_TYPE = Key(",\"type\":\"progress\"}")
        private val K_ALONG_LEG_M = Key("{\"along_leg_m\":")
        private val K_CALM = Key(",\"calm\":")
        private val K_ESTIMATED = Key(",\"estimated\":")
        private val K_LANES = Key(",\"lanes\":")
        private val K_LEG = Key(",\"leg\":")
        private val K_LEG_LEFT_M = Key(",\"leg_left_m\":")
        private val K_LEG_LEFT_S = Key(",\"leg_left_s\":")
        private val K_MANEUVER = Key(",\"maneuver\":")
        private val K_RETURN_TO_ROUTE = Key(",\"return_to_route\":{\"bearing_deg\":")
        private val K_NO_RETURN_TO_ROUTE = Key(",\"return_to_route\":null")
        private val K_DISTANCE_M = Key(",\"distance_m\":")
        private val K_ROAD_NAME = Key(",\"road_name\":")
        private val K_RUN_LEFT_M = Key(",\"run_left_m\":")
        private val K_RUN_LEFT_S = Key(",\"run_left_s\":")
        private val K_SIGN = Key(",\"sign\":")
        private val K_SNAPPED = Key(",\"snapped\":{\"against\":")
        private val K_ALONG_M = Key(",\"along_m\":")
        private val K_BEARING = Key(",\"bearing\":")
        private val K_OFF_M = Key(",\"off_m\":")
        private val K_POINT = Key(",\"point\":{\"lat\":")
        private val K_LNG = Key(",\"lng\":")
        private val K_SEG = Key("},\"seg\":")
        private val K_SPEED_LIMIT_KPH = Key(",\"speed_limit_kph\":")
        private val K_STOP_ETAS_S = Key(",\"stop_etas_s\":")
        private val K_STOP_STATES = Key(",\"stop_states\":")
        private val K_ID = Key("{\"id\":")
        private val K_STATE = Key(",\"state\":")
        private val K_TO_NEXT_MANEUVER_M = Key(",\"to_next_maneuver_m\":")
        private val STOP_STATES = StopState.entries.toTypedArray()
        private val STOP_STATE_TEXTS = STOP_STATES.map { bytes(it.text) }.toTypedArray()

        /** The events of an array the engine wrote; null when the plain path must read it. */
        fun read(bytes: ByteArray): List<Event>? = EventReader(bytes).events()

        /** How many events of the array go to the plain path (-1: the whole array does): for the tests. */
        fun plainEvents(bytes: ByteArray): Int = EventReader(bytes).let { if (it.events() == null) -1 else it.plainEvents }
    }
}
