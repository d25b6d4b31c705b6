package vesk.example

import vesk.Engine
import vesk.Event
import java.io.File
import kotlin.math.roundToInt

/** The README's first drive; bindings/kotlin/run-tests runs it against the jar. Run from the repository. */
fun main() {
    Engine("""{"arrive_m":30}""").use { nav ->
        val asked = nav.start(File("examples/sample-start.json").readText()).of<Event.NeedRoute>().single()
        nav.routeAnswer(asked.id, File("examples/sample-route.json").readText())
        for (event in nav.update(1_000, 10.4021, 51.1874, speed = 12.0, course = 97.0, accuracy = 5.0)) when (event) {
            is Event.Progress -> println("${event.progress.runLeftM.roundToInt()} m to go")
            is Event.Announcement -> println("say: ${event.announcement.text}")
            else -> println(event.type)
        }
    }
}
