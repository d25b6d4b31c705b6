package vesk

/**
 * A JSON value as the engine writes it and the host hands it over.
 *
 * Numbers keep the text they were written with ([JsonNumber.text]), so a value
 * read and written again gives the engine the same number, bit for bit; objects
 * keep the order of their members.
 */
sealed interface JsonValue {
    /** The compact JSON text of this value. */
    fun toJson(): String = StringBuilder().also { Json.write(this, it) }.toString()
}

data object JsonNull : JsonValue

data class JsonBool(val value: Boolean) : JsonValue

data class JsonNumber(val text: String) : JsonValue {
    val double: Double get() = parseDouble(text, 0, text.length)
    /** The value as a whole number; null when it is written with a fraction or exponent, or out of range. */
    val long: Long? get() = text.toLongOrNull()
}

data class JsonString(val value: String) : JsonValue

data class JsonArray(val items: List<JsonValue>) : JsonValue, List<JsonValue> by items

data class JsonObject(val members: Map<String, JsonValue>) : JsonValue, Map<String, JsonValue> by members

/** Thrown for a text that is not one JSON value; the engine never writes one. */
class JsonException(message: String) : VeskException(message)

object Json {
    /** Reads exactly one JSON value (white space may surround it). */
    fun parse(text: String): JsonValue {
        val p = Parser(text)
        p.space()
        val v = p.value()
        p.space()
        if (p.i != text.length) p.fail("trailing characters")
        return v
    }

    /**
     * Reads a JSON array and gives each element with its own text, cut from
     * [text] as it is (the engine's events are compact, so that is the event as
     * written).
     */
    internal fun parseArrayWithTexts(text: String): List<Pair<JsonValue, String>> {
        val p = Parser(text)
        p.space()
        p.expect('[')
        val out = ArrayList<Pair<JsonValue, String>>()
        p.space()
        if (p.peek() == ']') {
            p.i++
        } else {
            while (true) {
                p.space()
                val begin = p.i
                val v = p.value()
                out.add(v to text.substring(begin, p.i))
                p.space()
                when (p.next()) {
                    ',' -> continue
                    ']' -> break
                    else -> p.fail("expected , or ]")
                }
            }
        }
        p.space()
        if (p.i != text.length) p.fail("trailing characters")
        return out
    }

    /** Compact JSON of [value]: strings escaped as JSON needs, numbers as they were read. */
    fun write(value: JsonValue, out: StringBuilder) {
        when (value) {
            JsonNull -> out.append("null")
            is JsonBool -> out.append(if (value.value) "true" else "false")
            is JsonNumber -> out.append(value.text)
            is JsonString -> writeString(value.value, out)
            is JsonArray -> {
                out.append('[')
                value.items.forEachIndexed { n, v ->
                    if (n > 0) out.append(',')
                    write(v, out)
                }
                out.append(']')
            }
            is JsonObject -> {
                out.append('{')
                var first = true
                for ((k, v) in value.members) {
                    if (!first) out.append(',')
                    first = false
                    writeString(k, out)
                    out.append(':')
                    write(v, out)
                }
                out.append('}')
            }
        }
    }

    fun writeString(s: String, out: StringBuilder) {
        out.append('"')
        for (c in s) {
            when {
                c == '"' -> out.append("\\\"")
                c == '\\' -> out.append("\\\\")
                c < ' ' -> when (c) {
                    '\n' -> out.append("\\n")
                    '\r' -> out.append("\\r")
                    '\t' -> out.append("\\t")
                    else -> out.append("\\u").append(String.format("%04x", c.code))
                }
                else -> out.append(c)
            }
        }
        out.append('"')
    }

    /** A Kotlin value as JSON: maps, lists, strings, numbers, booleans, null and [JsonValue]s. */
    fun of(value: Any?): JsonValue = when (value) {
        null -> JsonNull
        is JsonValue -> value
        is String -> JsonString(value)
        is Boolean -> JsonBool(value)
        is Int, is Long, is Short, is Byte -> JsonNumber(value.toString())
        is Double -> if (value.isFinite()) JsonNumber(value.toString()) else JsonNull
        is Float -> of(value.toDouble())
        is Number -> JsonNumber(value.toString())
        is Map<*, *> -> JsonObject(value.entries.associate { (k, v) -> k.toString() to of(v) })
        is Iterable<*> -> JsonArray(value.map { of(it) })
        is Array<*> -> JsonArray(value.map { of(it) })
        else -> throw IllegalArgumentException("no JSON form for ${value::class.java.name}")
    }

    // Shared by every reader; a slot read by one thread while another writes it
    // is harmless, since every hit is compared with the text.
    private const val KEYS = 512
    private val keys = arrayOfNulls<String>(KEYS)

    private class Parser(val s: String) {
        var i = 0

        fun fail(what: String): Nothing = throw JsonException("$what at offset $i")
        fun peek(): Char = if (i < s.length) s[i] else '\u0000'
        fun next(): Char = if (i < s.length) s[i++] else fail("unexpected end")
        fun expect(c: Char) {
            if (next() != c) fail("expected $c")
        }

        fun space() {
            while (i < s.length) {
                val c = s[i]
                if (c == ' ' || c == '\n' || c == '\r' || c == '\t') i++ else break
            }
        }

        fun value(): JsonValue = when (peek()) {
            '{' -> obj()
            '[' -> arr()
            '"' -> JsonString(str())
            't' -> word("true", JsonBool(true))
            'f' -> word("false", JsonBool(false))
            'n' -> word("null", JsonNull)
            else -> num()
        }

        fun word(w: String, v: JsonValue): JsonValue {
            if (!s.startsWith(w, i)) fail("unexpected character")
            i += w.length
            return v
        }

        fun obj(): JsonObject {
            expect('{')
            val m = LinkedHashMap<String, JsonValue>()
            space()
            if (peek() == '}') {
                i++
                return JsonObject(m)
            }
            while (true) {
                space()
                if (peek() != '"') fail("expected a key")
                val k = key()
                space()
                expect(':')
                space()
                m[k] = value()
                space()
                when (next()) {
                    ',' -> continue
                    '}' -> return JsonObject(m)
                    else -> fail("expected , or }")
                }
            }
        }

        fun arr(): JsonArray {
            expect('[')
            val a = ArrayList<JsonValue>()
            space()
            if (peek() == ']') {
                i++
                return JsonArray(a)
            }
            while (true) {
                space()
                a.add(value())
                space()
                when (next()) {
                    ',' -> continue
                    ']' -> return JsonArray(a)
                    else -> fail("expected , or ]")
                }
            }
        }

        /**
         * A member's key. The engine writes the same few dozen keys again and
         * again: a key without escapes is taken from a small table of those seen
         * before (which also keeps its hash code), not copied anew each time.
         */
        fun key(): String {
            val start = i + 1
            var h = 0
            var j = start
            while (j < s.length) {
                val c = s[j]
                if (c == '"') break
                if (c == '\\' || c < ' ') return str()
                h = 31 * h + c.code
                j++
            }
            if (j >= s.length) return str()
            val slot = (h xor (h ushr 16)) and (KEYS - 1)
            val known = keys[slot]
            i = j + 1
            if (known != null && known.length == j - start && s.regionMatches(start, known, 0, j - start)) return known
            return s.substring(start, j).also { keys[slot] = it }
        }

        fun str(): String {
            expect('"')
            val start = i
            // The common case, a text without escapes, is one substring.
            while (i < s.length) {
                val c = s[i]
                if (c == '"') return s.substring(start, i++)
                if (c == '\\' || c < ' ') break
                i++
            }
            val b = StringBuilder().append(s, start, i)
            while (true) {
                val c = next()
                when {
                    c == '"' -> return b.toString()
                    c < ' ' -> fail("control character in a text")
                    c == '\\' -> when (val e = next()) {
                        '"', '\\', '/' -> b.append(e)
                        'b' -> b.append('\b')
                        'f' -> b.append('\u000c')
                        'n' -> b.append('\n')
                        'r' -> b.append('\r')
                        't' -> b.append('\t')
                        'u' -> {
                            if (i + 4 > s.length) fail("short \\u escape")
                            b.append(s.substring(i, i + 4).toIntOrNull(16)?.toChar() ?: fail("bad \\u escape"))
                            i += 4
                        }
                        else -> fail("bad escape")
                    }
                    else -> b.append(c)
                }
            }
        }

        fun num(): JsonNumber {
            val start = i
            if (peek() == '-') i++
            val digits = i
            while (peek() in '0'..'9') i++
            if (i == digits) fail("unexpected character")
            if (peek() == '.') {
                i++
                val f = i
                while (peek() in '0'..'9') i++
                if (i == f) fail("digits expected after .")
            }
            if (peek() == 'e' || peek() == 'E') {
                i++
                if (peek() == '+' || peek() == '-') i++
                val f = i
                while (peek() in '0'..'9') i++
                if (i == f) fail("digits expected in the exponent")
            }
            return JsonNumber(s.substring(start, i))
        }
    }
}

internal val exactPowersOfTen = DoubleArray(23).also { p -> p[0] = 1.0; for (k in 1..22) p[k] = p[k - 1] * 10.0 }

/**
 * The double nearest to the decimal number in s[start, end). The engine writes
 * the shortest text of each double, often 16 or 17 significant digits, which
 * the JDK reads slowly. Up to 15 digits and a small exponent, the number is one
 * exact integer times or divided by an exact power of ten: a single rounding,
 * hence the correctly rounded result; most others are decided exactly by the
 * Eisel-Lemire method below. What neither decides goes to the JDK.
 */
internal fun parseDouble(s: String, start: Int, end: Int): Double {
    var i = start
    val negative = i < end && s[i] == '-'
    if (negative) i++
    var mantissa = 0L
    var digits = 0
    var exponent = 0
    var slow = false
    while (i < end && s[i] in '0'..'9') {
        if (mantissa != 0L || s[i] != '0') {
            if (digits < 18) { mantissa = mantissa * 10 + (s[i] - '0'); digits++ } else slow = true
        }
        i++
    }
    if (i < end && s[i] == '.') {
        i++
        while (i < end && s[i] in '0'..'9') {
            if (mantissa != 0L || s[i] != '0') {
                if (digits < 18) { mantissa = mantissa * 10 + (s[i] - '0'); digits++ } else slow = true
            }
            exponent--
            i++
        }
    }
    if (i < end && (s[i] == 'e' || s[i] == 'E')) {
        i++
        val minus = i < end && s[i] == '-'
        if (i < end && (s[i] == '-' || s[i] == '+')) i++
        var e = 0
        while (i < end && s[i] in '0'..'9') {
            if (e < 100_000) e = e * 10 + (s[i] - '0')
            i++
        }
        exponent += if (minus) -e else e
    }
    if (!slow && i == end) {
        if (mantissa == 0L) return if (negative) -0.0 else 0.0
        if (mantissa <= (1L shl 53) && exponent in -22..22) {
            val m = mantissa.toDouble()
            val v = if (exponent >= 0) m * exactPowersOfTen[exponent] else m / exactPowersOfTen[-exponent]
            return if (negative) -v else v
        }
        val v = eiselLemire(mantissa, exponent)
        if (!v.isNaN()) return if (negative) -v else v
    }
    return s.substring(start, end).toDouble()
}

// 5^q for q in [FIRST_POWER, LAST_POWER] as 128 bits (high, low), most significant bit set:
// truncated for q >= 0, rounded up for q < 0, as the algorithm below needs.
private const val FIRST_POWER = -64
private const val LAST_POWER = 64
private val powersOfFive: LongArray = LongArray(2 * (LAST_POWER - FIRST_POWER + 1)).also { table ->
    val two128 = java.math.BigInteger.ONE.shiftLeft(128)
    val mask = two128.subtract(java.math.BigInteger.ONE)
    for (q in FIRST_POWER..LAST_POWER) {
        var c: java.math.BigInteger
        if (q >= 0) {
            c = java.math.BigInteger.valueOf(5).pow(q)
            while (c < java.math.BigInteger.ONE.shiftLeft(127)) c = c.shiftLeft(1)
            while (c >= two128) c = c.shiftRight(1)
        } else {
            val p = java.math.BigInteger.valueOf(5).pow(-q)
            val z = p.subtract(java.math.BigInteger.ONE).bitLength()  // least z with 2^z >= p
            val b = if (q >= -27) z + 127 else 2 * z + 128
            c = java.math.BigInteger.ONE.shiftLeft(b).divide(p).add(java.math.BigInteger.ONE)
            while (c >= two128) c = c.shiftRight(1)
        }
        val k = 2 * (q - FIRST_POWER)
        table[k] = c.shiftRight(64).toLong()
        table[k + 1] = c.and(mask).toLong()
    }
}

private fun unsignedMultiplyHigh(a: Long, b: Long): Long =
    Math.multiplyHigh(a, b) + ((a shr 63) and b) + ((b shr 63) and a)

/**
 * w * 10^q as the nearest double, by the Eisel-Lemire method (as in the
 * fast_float library the engine itself reads numbers with); NaN (never a
 * result, and no box to allocate) where it cannot decide or the result is
 * subnormal or infinite: the JDK reads those.
 */
internal fun eiselLemire(w0: Long, q: Int): Double {
    if (q < FIRST_POWER || q > LAST_POWER || w0 <= 0L) return Double.NaN
    val lz = java.lang.Long.numberOfLeadingZeros(w0)
    val w = w0 shl lz
    val k = 2 * (q - FIRST_POWER)
    var hi = unsignedMultiplyHigh(w, powersOfFive[k])
    var lo = w * powersOfFive[k]
    if ((hi and 0x1FF) == 0x1FFL) {
        val secondHi = unsignedMultiplyHigh(w, powersOfFive[k + 1])
        lo += secondHi
        if (java.lang.Long.compareUnsigned(secondHi, lo) > 0) hi++
        if (lo == -1L && (q < -27 || q > 55)) return Double.NaN
    }
    val upperBit = (hi ushr 63).toInt()
    val shift = upperBit + 9
    var mantissa = hi ushr shift
    var power2 = (((152170 + 65536) * q) shr 16) + 63 + upperBit - lz + 1023
    if (power2 <= 0) return Double.NaN
    if (java.lang.Long.compareUnsigned(lo, 1L) <= 0 && q >= -4 && q <= 23 && (mantissa and 3L) == 1L &&
        (mantissa shl shift) == hi) {
        mantissa = mantissa and 1L.inv()
    }
    mantissa += mantissa and 1L
    mantissa = mantissa ushr 1
    if (mantissa >= (2L shl 52)) {
        mantissa = 1L shl 52
        power2++
    }
    mantissa = mantissa and (1L shl 52).inv()
    if (power2 >= 0x7FF) return Double.NaN
    return java.lang.Double.longBitsToDouble(mantissa or (power2.toLong() shl 52))
}
