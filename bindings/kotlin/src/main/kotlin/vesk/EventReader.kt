package vesk

import java.lang.invoke.MethodHandles
import java.lang.invoke.VarHandle
import java.nio.ByteBuffer
import java.nio.ByteOrder
import java.util.Arrays
import java.util.Collections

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

    /** Thrown where the bytes are not of the shape this reader expects; it never leaves the reader. */
    private object Unexpected : RuntimeException(null, null, false, false)

    private fun fail(): Nothing = throw Unexpected

    /**
     * Bytes the engine writes between two values, e.g. `,"leg":` (a member's
     * key with the comma before it), with little-endian words for [key].
     */
    private class Key(pattern: String) {
        val bytes = pattern.toByteArray(Charsets.UTF_8)
        val size = bytes.size
        // The whole words, then the last eight bytes (overlapping the word before).
        val words = LongArray(bytes.size / 8 + 1).also { w ->
            val all = ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN)
            if (bytes.size >= 8) {
                for (k in 0 until bytes.size / 8) w[k] = all.getLong(8 * k)
                w[w.size - 1] = all.getLong(bytes.size - 8)
            }
        }
        // A key of up to eight bytes: its bytes in the low end of a word, and the mask of those.
        val short = ByteArray(8).also { bytes.copyInto(it, 0, 0, minOf(8, bytes.size)) }
            .let { ByteBuffer.wrap(it).order(ByteOrder.LITTLE_ENDIAN).getLong(0) }
        val mask = if (bytes.size >= 8) -1L else (1L shl (8 * bytes.size)) - 1
        val first = words[0]
        val second = if (words.size > 2) words[1] else 0L
        val last = words[words.size - 1]
    }

    /** The eight bytes at [k] as one little-endian word. */
    private fun long(k: Int): Long = LONGS.get(b, k) as Long

    private fun at(k: Int): Int = if (k < b.size) b[k].toInt() else -1

    private fun expect(c: Char) {
        if (i >= b.size || b[i].toInt() != c.code) fail()
        i++
    }

    /** The bytes of [name] at the cursor, then past them; false, cursor unmoved, when others are there. Compared eight at a time. */
    private fun key(name: Key): Boolean {
        val at = i
        val n = name.size
        // Up to three words compared, none of them past the end.
        if (at + 24 > b.size || n > 24) return keyAtLength(name)
        if (n <= 8) {
            if ((long(at) and name.mask) != name.short) return false
        } else if (long(at) != name.first || long(at + n - 8) != name.last ||
            (n > 16 && long(at + 8) != name.second)
        ) {
            return false
        }
        i = at + n
        return true
    }

    /** [key] near the end of the bytes, or for a key longer than three words. */
    private fun keyAtLength(name: Key): Boolean {
        val at = i
        val n = name.bytes.size
        if (at + n > b.size) return false
        val words = name.words
        if (n >= 8) {
            var k = 0
            while (k < words.size - 1) {
                if (long(at + 8 * k) != words[k]) return false
                k++
            }
            if (long(at + n - 8) != words[k]) return false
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
     * The engine writes the shortest text of each double, mostly 16 or 17
     * digits: those are gathered eight at a time, the rest from one word.
     * Every way to the double below rounds correctly, so it is the double the
     * plain path gets from the same text; more than 18 significant digits
     * (never the engine's) go to the JDK.
     */
    private fun double(): Double {
        val b = b
        val start = i
        var j = start
        val negative = j < b.size && b[j] == MINUS
        if (negative) j++
        val first = j
        var mantissa = 0L
        while (j < b.size) {
            val c = b[j] - ZERO
            if (c < 0 || c > 9) break
            mantissa = mantissa * 10 + c
            j++
        }
        var digits = j - first
        if (digits == 0) return nullOrFail()
        var exponent = 0
        if (j < b.size && b[j] == DOT) {
            j++
            val fraction = j
            // Zeros before the first significant digit only move the point.
            if (mantissa == 0L) {
                digits = 0
                while (j < b.size && b[j] == ZERO) j++
            }
            val significant = j
            while (j + 8 <= b.size) {
                val w = long(j)
                if (!eightDigits(w)) break
                mantissa = mantissa * 100_000_000 + eightDigitsValue(w)
                j += 8
            }
            // The last few (fewer than eight) from one word too: shifted to its top, zeros before them.
            if (j + 8 <= b.size) {
                val w = long(j)
                val n = digitsInRow(w)
                if (n > 0) {
                    mantissa = mantissa * POWERS[n] + eightDigitsValue((w shl (64 - 8 * n)) or (ZEROS ushr (8 * n)))
                    j += n
                }
            }
            while (j < b.size) {
                val c = b[j] - ZERO
                if (c < 0 || c > 9) break
                mantissa = mantissa * 10 + c
                j++
            }
            if (j == fraction) fail()
            exponent = fraction - j
            digits += j - significant
        }
        if (j < b.size && (b[j] == LOWER_E || b[j] == UPPER_E)) {
            j++
            val minus = j < b.size && b[j] == MINUS
            if (j < b.size && (b[j] == MINUS || b[j] == PLUS)) j++
            val e0 = j
            var e = 0
            while (j < b.size) {
                val c = b[j] - ZERO
                if (c < 0 || c > 9) break
                if (e < 100_000) e = e * 10 + c
                j++
            }
            if (j == e0) fail()
            exponent += if (minus) -e else e
        }
        i = j
        if (digits > 18) return String(b, start, j - start, Charsets.ISO_8859_1).toDouble()
        if (mantissa == 0L) return if (negative) -0.0 else 0.0
        if (mantissa <= (1L shl 53) && exponent >= -22 && exponent <= 22) {
            val m = mantissa.toDouble()
            val v = if (exponent >= 0) m * exactPowersOfTen[exponent] else m / exactPowersOfTen[-exponent]
            return if (negative) -v else v
        }
        val v = eiselLemire(mantissa, exponent)
        if (!v.isNaN()) return if (negative) -v else v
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
        return try {
            value()
        } catch (e: Unexpected) {
            i = start
            skip()
            Json.parse(String(b, start, i - start, Charsets.UTF_8))
        }
    }

    /**
     * One compact JSON value read from the bytes into the tree [Json.parse]
     * makes of its text (keys and short texts from the table); fails on white
     * space and on what is not JSON.
     */
    private fun value(): JsonValue = when (at(i)) {
        '{'.code -> obj()
        '['.code -> arr()
        QUOTE -> JsonString(string())
        't'.code -> { word(TRUE); TRUE_VALUE }
        'f'.code -> { word(FALSE); FALSE_VALUE }
        'n'.code -> { word(NULL); JsonNull }
        else -> number()
    }

    private fun word(w: ByteArray) {
        if (!startsWith(w)) fail()
        i += w.size
    }

    /**
     * An object. For an event's own object (`event`), the request bodies in
     * it (sent on as they are, no member of theirs read by this package) are
     * read into their tree only when first used.
     */
    private fun obj(event: Boolean = false): JsonObject {
        i++
        val members = LinkedHashMap<String, JsonValue>()
        if (at(i) == '}'.code) { i++; return JsonObject(members) }
        while (true) {
            val k = string()
            expect(':')
            members[k] = if (event && at(i) == '{'.code && k in BODIES) body() else value()
            when (at(i++)) {
                ','.code -> continue
                '}'.code -> return JsonObject(members)
                else -> fail()
            }
        }
    }

    private fun body(): JsonObject {
        val start = i
        skip()
        return JsonObject(LaterMembers(b, start, i))
    }

    private fun arr(): JsonArray {
        i++
        val items = ArrayList<JsonValue>()
        if (at(i) == ']'.code) { i++; return JsonArray(items) }
        while (true) {
            items.add(value())
            when (at(i++)) {
                ','.code -> continue
                ']'.code -> return JsonArray(items)
                else -> fail()
            }
        }
    }

    private fun isDigit(c: Int) = c >= '0'.code && c <= '9'.code

    /** A number as the plain path keeps it: its text, after the same checks of the JSON grammar. */
    private fun number(): JsonNumber {
        val start = i
        var j = i
        if (at(j) == '-'.code) j++
        val digits = j
        while (isDigit(at(j))) j++
        if (j == digits) fail()
        if (at(j) == '.'.code) {
            j++
            val fraction = j
            while (isDigit(at(j))) j++
            if (j == fraction) fail()
        }
        if (at(j) == 'e'.code || at(j) == 'E'.code) {
            j++
            if (at(j) == '+'.code || at(j) == '-'.code) j++
            val exponent = j
            while (isDigit(at(j))) j++
            if (j == exponent) fail()
        }
        i = j
        return JsonNumber(String(b, start, j - start, Charsets.ISO_8859_1))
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
        if (at(i) == ']'.code) { i++; return DoubleList(DoubleArray(0)) }
        var out = DoubleArray(4)
        var n = 0
        while (true) {
            if (n == out.size) out = out.copyOf(2 * n)
            out[n++] = double()
            when (at(i++)) {
                ']'.code -> return DoubleList(if (n == out.size) out else out.copyOf(n))
                ','.code -> continue
                else -> fail()
            }
        }
    }

    /**
     * The states of the stops: from one fix to the next they are mostly the
     * bytes of the fix before, and then that list (unmodifiable) is given
     * again without reading them.
     */
    private fun stopStates(): List<StopStatus> {
        val seen = lastStopStates
        if (seen != null) {
            val n = seen.bytes.size
            if (i + n <= b.size && Arrays.equals(b, i, i + n, seen.bytes, 0, n)) {
                i += n
                return seen.list
            }
        }
        val start = i
        expect('[')
        val out = ArrayList<StopStatus>(4)
        if (at(i) != ']'.code) {
            while (true) {
                need(K_ID); val id = string()
                need(K_STATE); val state = enumOf(STOP_STATES, STOP_STATE_TEXTS)
                expect('}')
                out.add(StopStatus(id, state))
                when (at(i)) {
                    ']'.code -> break
                    ','.code -> i++
                    else -> fail()
                }
            }
        }
        i++
        val list = Collections.unmodifiableList(out)
        lastStopStates = StopStates(b.copyOfRange(start, i), list)
        return list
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
        plainEvents++
        i = start
        // The other events: their tree straight from the bytes, their text only for an Unknown.
        try {
            val json = obj(event = true)
            val end = i
            return Event.of(json) { String(b, start, end - start, Charsets.UTF_8) }
        } catch (e: Unexpected) {
            i = start
        }
        skip()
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
        private val LONGS: VarHandle = MethodHandles.byteArrayViewVarHandle(LongArray::class.java, ByteOrder.LITTLE_ENDIAN)
        /** Whether all eight bytes of the word are digits. */
        private fun eightDigits(w: Long): Boolean =
            ((w + 0x4646464646464646L) or (w - 0x3030303030303030L)) and -0x7f7f7f7f7f7f7f80L == 0L

        /** The eight digits of the word (the first byte the most significant) as a number. */
        private fun eightDigitsValue(word: Long): Long {
            var w = word - 0x3030303030303030L
            w = w * 10 + (w ushr 8)
            val mask = 0x000000FF000000FFL
            w = ((w and mask) * 0x000F424000000064L + ((w ushr 16) and mask) * 0x0000271000000001L) ushr 32
            return w and 0xFFFFFFFFL
        }

        /** A list of stop states and the bytes it was read from. */
        private class StopStates(val bytes: ByteArray, val list: List<StopStatus>)

        // Shared by every reader: the pair is replaced whole, and every hit is compared with the bytes.
        @Volatile
        private var lastStopStates: StopStates? = null

        /** The members holding request bodies: read when first used (see [obj]). */
        private val BODIES = setOf("body", "open_body", "spath_body", "superroute_body")

        /** The members of the object in bytes[start, end), read into a tree on first use. */
        private class LaterMembers(bytes: ByteArray, start: Int, end: Int) : AbstractMap<String, JsonValue>() {
            private val members by lazy {
                val reader = EventReader(bytes)
                reader.i = start
                val tree = try {
                    reader.obj().takeIf { reader.i == end }
                } catch (e: Unexpected) {
                    null
                }
                // What the bytes cannot give is read (or refused) by the plain path.
                (tree ?: Json.parse(String(bytes, start, end - start, Charsets.UTF_8)).asObj()).members
            }
            override val entries: Set<Map.Entry<String, JsonValue>> get() = members.entries
            override val size: Int get() = members.size
            override fun get(key: String): JsonValue? = members[key]
            override fun containsKey(key: String): Boolean = members.containsKey(key)
        }

        private const val ZEROS = 0x3030303030303030L
        private val POWERS = LongArray(9).also { p -> p[0] = 1; for (k in 1..8) p[k] = p[k - 1] * 10 }

        /**
         * How many of the word's bytes (the first in the lowest) are digits before
         * the first that is not: a byte below '0' borrows, one above '9' carries
         * into its top bit, and neither reaches a byte before it.
         */
        private fun digitsInRow(w: Long): Int =
            java.lang.Long.numberOfTrailingZeros(((w + 0x4646464646464646L) or (w - ZEROS)) and -0x7f7f7f7f7f7f7f80L) ushr 3

        private const val QUOTE = '"'.code
        private const val MINUS = '-'.code.toByte()
        private const val PLUS = '+'.code.toByte()
        private const val DOT = '.'.code.toByte()
        private const val ZERO = '0'.code.toByte()
        private const val LOWER_E = 'e'.code.toByte()
        private const val UPPER_E = 'E'.code.toByte()

        // Shared by every reader; a slot read by one thread while another writes it
        // is harmless, since every hit is compared with the bytes.
        private const val TEXTS = 1024
        private val texts = arrayOfNulls<String>(TEXTS)

        private fun bytes(text: String) = text.toByteArray(Charsets.UTF_8)
        private val TRUE = bytes("true")
        private val FALSE = bytes("false")
        private val NULL = bytes("null")
        private val TRUE_VALUE = JsonBool(true)
        private val FALSE_VALUE = JsonBool(false)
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

/** Numbers of an array without a box each (a box is made when one is asked for); unmodifiable. */
internal class DoubleList(private val values: DoubleArray) : AbstractList<Double>(), RandomAccess {
    override val size: Int get() = values.size
    override fun get(index: Int): Double = values[index]
}
