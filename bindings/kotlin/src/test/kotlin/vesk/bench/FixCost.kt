package vesk.bench

import vesk.Engine
import vesk.Event
import vesk.JsonArray
import vesk.JsonNumber
import vesk.JsonObject
import vesk.JsonString
import vesk.Json
import java.io.File

/**
 * The cost of one fix through this package, events delivered as typed objects:
 * the counterpart of bench/fix_cost.cpp, on the same journal and the same way
 * (every call replayed on a fresh engine each round, only `update` timed, the
 * best round kept). The first rounds warm the JIT up and are not counted.
 * Prints nanoseconds per fix, the fixes per round, and nanoseconds per fix of
 * the native call alone (the engine's bytes, nothing read), measured in
 * rounds taken in turns with the others.
 *   java ... vesk.bench.FixCostKt JOURNAL [ROUNDS]
 */
fun main(args: Array<String>) {
    val lines = File(args[0]).readLines().filter { it.isNotBlank() }.map { Json.parse(it) as JsonObject }
    val rounds = args.getOrNull(1)?.toInt() ?: 30
    var best = Double.MAX_VALUE
    var bestBytes = Double.MAX_VALUE
    var fixes = 0
    var seen = 0L
    repeat(rounds + 10) { r ->
        val (ns, n, events) = round(lines, typed = true)
        val (bytesNs, _, _) = round(lines, typed = false)
        if (r >= 10) {
            best = minOf(best, ns)
            bestBytes = minOf(bestBytes, bytesNs)
        }
        fixes = n
        seen += events
    }
    check(seen > 0)
    println("%.0f %d %.0f".format(best / fixes, fixes, bestBytes / fixes))
}

private fun JsonObject.num(key: String): Double? = (this[key] as? JsonNumber)?.double

private fun measure(v: Any?): Double = (v as? JsonNumber)?.double ?: Double.NaN

private fun round(lines: List<JsonObject>, typed: Boolean): Triple<Double, Int, Long> {
    var nav: Engine? = null
    var spent = 0L
    var fixes = 0
    var events = 0L
    for (line in lines) {
        val call = (line["call"] as? JsonString)?.value
        if (call == null) {
            if (nav == null) nav = Engine(line["options"]?.toJson())
            continue
        }
        val e = nav ?: Engine().also { nav = it }
        when (call) {
            "fix" -> {
                val at = line["at"] as JsonObject
                val time = (line["time"] as JsonNumber).long!!
                val lng = measure(at["lng"])
                val lat = measure(at["lat"])
                val speed = line.num("speed")
                val course = line.num("course")
                val accuracy = line.num("accuracy")
                if (typed) {
                    val begin = System.nanoTime()
                    val out = e.update(time, lng, lat, speed, course, accuracy)
                    // Reading a member of the first event keeps the typed objects in use.
                    val first = out.firstOrNull()
                    spent += System.nanoTime() - begin
                    if (first is Event.Progress && first.progress.leg >= 0) events += out.size
                } else {
                    val begin = System.nanoTime()
                    val out = e.updateBytes(time, lng, lat, speed, course, accuracy)
                    spent += System.nanoTime() - begin
                    if (out != null && out.size > 2) events++
                }
                fixes++
            }
            "tick" -> e.tick((line["time_ms"] as JsonNumber).long!!)
            "motion" -> {
                val m = line["m"] as JsonArray
                e.motion((m[0] as JsonNumber).long!!, measure(m[1]), measure(m[2]), measure(m[3]))
            }
            "start" -> e.start(line["params"]!!.toJson())
            "start_free_drive" -> e.startFreeDrive(line["params"]!!.toJson())
            "route_answer" -> e.routeAnswer((line["id"] as JsonNumber).long!!, line["answer"]!!.toJson())
            "match_answer" -> e.matchAnswer((line["id"] as JsonNumber).long!!, line["answer"]!!.toJson())
            "route_failed" -> e.routeFailed((line["id"] as JsonNumber).long!!)
            "match_failed" -> e.matchFailed((line["id"] as JsonNumber).long!!)
            "stop" -> e.stop()
            else -> Unit
        }
    }
    nav?.close()
    return Triple(spent.toDouble(), fixes, events)
}
