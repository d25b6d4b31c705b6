package vesk

import org.junit.jupiter.api.Assertions.assertEquals
import org.junit.jupiter.api.Assertions.assertTrue
import org.junit.jupiter.api.Test
import kotlin.math.cos
import kotlin.math.hypot

/**
 * A simulated drive through the Kotlin API: the sample trip, a detour that
 * makes the engine ask for a new route, then on to every stop, answered by a
 * scripted routing service that gives the sample answer to every request.
 */
class DriveTest {
    private val metresPerDegree = 111_195.0

    private fun metres(a: LngLat, b: LngLat): Double =
        hypot((b.lng - a.lng) * metresPerDegree * cos(Math.toRadians(a.lat)), (b.lat - a.lat) * metresPerDegree)

    /** Points every [step] metres along [shape], and its last point. */
    private fun along(shape: List<LngLat>, step: Double): List<LngLat> {
        val out = mutableListOf(shape.first())
        var left = step
        for ((a, b) in shape.zipWithNext()) {
            val span = metres(a, b)
            var at = left
            while (at < span) {
                val f = at / span
                out.add(LngLat(a.lng + (b.lng - a.lng) * f, a.lat + (b.lat - a.lat) * f))
                at += step
            }
            left = at - span
        }
        out.add(shape.last())
        return out
    }

    private class Log {
        val all = mutableListOf<Event>()
        fun <T : Collection<Event>> add(events: T): T = events.also { all.addAll(it) }
    }

    @Test
    fun `a trip with a detour is rerouted and arrives at every stop`() {
        Engine(mapOf("report_every_ms" to 30000)).use { nav ->
            val log = Log()
            var time = 1_718_000_000_000L
            var route: Route? = null

            fun answer(events: Events) {
                log.add(events)
                events.of<Event.Route>().lastOrNull()?.let { route = it.route }
                for (need in events.of<Event.NeedRoute>()) answer(nav.routeAnswer(need.id, Files.sampleRoute))
            }

            fun drive(at: LngLat, speed: Double): Events {
                time += 1000
                val events = nav.update(time, at.lng, at.lat, speed, null, 5.0)
                answer(events)
                answer(nav.tick(time))
                return events
            }

            answer(nav.start(Files.sampleStart))
            val first = checkNotNull(route)
            assertEquals(3, first.legs.size)
            val leg0 = along(first.legs[0].shape, 12.0)

            // Along the first leg for a while, then 150 m north of it until the engine asks anew.
            leg0.take(20).forEach { drive(it, 12.0) }
            val left = leg0[19]
            var asked: Event.NeedRoute? = null
            for (k in 1..10) {
                val events = drive(LngLat(left.lng, left.lat + 150.0 / metresPerDegree), 12.0)
                asked = events.of<Event.NeedRoute>().firstOrNull()
                if (asked != null) break
            }
            assertEquals(RoutePurpose.REROUTE, asked?.purpose)
            assertEquals(RerouteReason.OFF_ROUTE, asked?.reason)

            // Back on the route and on to the end, standing still at each stop.
            for (leg in first.legs.indices) {
                val points = along(first.legs[leg].shape, 12.0).let { if (leg == 0) it.drop(19) else it }
                points.forEach { drive(it, 12.0) }
                repeat(3) { drive(points.last(), 0.0) }
            }

            val reroutes = log.all.filterIsInstance<Event.Reroute>()
            assertEquals(listOf(RerouteReason.OFF_ROUTE), reroutes.map { it.reason })
            val arrived = log.all.filterIsInstance<Event.Arrive>().map { it.stop?.id }
            assertEquals(listOf("bakery", "school", "warehouse"), arrived)
            val states = log.all.filterIsInstance<Event.State>().map { it.state }
            assertEquals(listOf(NavState.LOADING, NavState.GUIDING, NavState.REROUTING, NavState.GUIDING,
                                NavState.ARRIVED), states)
            assertEquals(List(3) { StopState.DONE }, nav.stopStates().map { it.state })
            // While on the route the fixes lie on it; the detour's are 150 m off.
            val offs = log.all.filterIsInstance<Event.Progress>().map { it.progress.snapped.offM }
            assertTrue(offs.take(20).all { it < 1.0 }, "$offs")
            assertTrue(offs.any { it > 140.0 })
            assertTrue(log.all.any { it is Event.Report })
        }
    }
}
