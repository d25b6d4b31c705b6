package vesk.bench

import vesk.EventReaderProbe
import java.io.File

/**
 * The cost of reading the events of one call, apart from the engine: every
 * event array of a file (one a line, as `vesk demo --json` prints them) read
 * by the byte reader and by the plain path (text, tree, typed objects), in
 * turns, best of ROUNDS. Prints nanoseconds per array for both.
 *   java ... vesk.bench.ReadCostKt EVENTS.txt [ROUNDS]
 */
fun main(args: Array<String>) {
    val texts = File(args[0]).readLines().filter { it.startsWith("[") }
    val rounds = args.getOrNull(1)?.toInt() ?: 30
    val bytes = texts.map { it.toByteArray(Charsets.UTF_8) }
    var fast = Double.MAX_VALUE
    var plain = Double.MAX_VALUE
    var sink = 0L
    repeat(rounds + 10) { r ->
        var begin = System.nanoTime()
        for (b in bytes) sink += EventReaderProbe.fast(b)
        val f = (System.nanoTime() - begin).toDouble() / bytes.size
        begin = System.nanoTime()
        for (b in bytes) sink += EventReaderProbe.plain(b)
        val p = (System.nanoTime() - begin).toDouble() / bytes.size
        if (r >= 10) {
            fast = minOf(fast, f)
            plain = minOf(plain, p)
        }
    }
    println("%.0f %.0f %d".format(fast, plain, if (sink < 0) sink else texts.size.toLong()))
}
