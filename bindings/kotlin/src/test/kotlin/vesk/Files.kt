package vesk

import java.io.File
import java.nio.file.Files
import java.util.concurrent.TimeUnit

/** The repository and the C build the tests compare with (system properties set by the pom). */
object Files {
    val repo = File(System.getProperty("vesk.repo") ?: "../..").canonicalFile
    val build = File(System.getProperty("vesk.build") ?: "$repo/build").canonicalFile

    fun example(name: String) = File(repo, "examples/$name").readText()
    val sampleStart by lazy { example("sample-start.json") }
    val sampleRoute by lazy { example("sample-route.json") }
    val sampleMatch by lazy { example("sample-match.json") }

    /** Runs the C build's vesk command; gives its standard output. */
    fun tool(vararg args: String): String {
        val tool = File(build, "vesk")
        check(tool.canExecute()) { "$tool is not built" }
        val out = Files.createTempFile("vesk-tool", ".txt").toFile()
        try {
            val p = ProcessBuilder(listOf(tool.path) + args).redirectOutput(out)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start()
            check(p.waitFor(10, TimeUnit.MINUTES) && p.exitValue() == 0) { "vesk ${args.joinToString(" ")} failed" }
            return out.readText()
        } finally {
            out.delete()
        }
    }
}
