package vesk

import java.io.File
import java.nio.file.Files
import java.nio.file.StandardCopyOption

/**
 * The native methods of libvesk_jni.so, one per function of vesk.h; texts are
 * UTF-8 byte arrays both ways, and null stands for NULL.
 *
 * Where the library comes from, in this order: the system property
 * `vesk.library` or the environment variable `VESK_JNI_LIBRARY` (the path of
 * the file); the copy inside the jar for this platform (linux-x86_64), written
 * once to a temporary file; the system loader (`System.loadLibrary("vesk_jni")`,
 * which is how an Android app finds the library it packs for its ABI).
 */
internal object Native {
    private const val NAME = "vesk_jni"

    // Loaded on first use; a failure is thrown as LibraryNotFound each time, never as an initializer error.
    private val loading = lazy { load() }

    /** Loads the library once; gives where it came from. */
    fun ensure(): String = loading.value

    private fun load(): String {
        val given = System.getProperty("vesk.library") ?: System.getenv("VESK_JNI_LIBRARY")
        try {
            if (!given.isNullOrEmpty()) {
                System.load(File(given).absolutePath)
                return given
            }
            val resource = "/vesk/native/${platform()}/lib$NAME.so"
            val stream = Native::class.java.getResourceAsStream(resource)
            if (stream != null) {
                val file = Files.createTempFile("libvesk_jni", ".so")
                file.toFile().deleteOnExit()
                stream.use { Files.copy(it, file, StandardCopyOption.REPLACE_EXISTING) }
                System.load(file.toAbsolutePath().toString())
                return "jar:$resource"
            }
            System.loadLibrary(NAME)
            return NAME
        } catch (e: UnsatisfiedLinkError) {
            throw LibraryNotFound("the native library of vesk could not be loaded (${e.message})", e)
        }
    }

    private fun platform(): String {
        val os = System.getProperty("os.name").lowercase().let { if (it.startsWith("linux")) "linux" else it }
        val arch = when (val a = System.getProperty("os.arch")) {
            "amd64", "x86_64" -> "x86_64"
            "aarch64", "arm64" -> "aarch64"
            else -> a
        }
        return "$os-$arch"
    }

    @JvmStatic external fun version(): ByteArray
    @JvmStatic external fun newEngine(options: ByteArray?): Long
    @JvmStatic external fun restore(snapshot: ByteArray?): Long
    @JvmStatic external fun restoreFault(snapshot: ByteArray?): ByteArray?
    @JvmStatic external fun snapshot(handle: Long): ByteArray?
    @JvmStatic external fun free(handle: Long)
    @JvmStatic external fun acceptFaster(handle: Long): ByteArray?
    @JvmStatic external fun chooseAlternative(handle: Long, index: Int): ByteArray?
    @JvmStatic external fun completeStop(handle: Long, id: ByteArray?): ByteArray?
    @JvmStatic external fun completeStops(handle: Long, ids: ByteArray?): ByteArray?
    @JvmStatic external fun journal(handle: Long, on: Boolean)
    @JvmStatic external fun journalTake(handle: Long): ByteArray?
    @JvmStatic external fun languageFor(locales: ByteArray?): ByteArray?
    @JvmStatic external fun matchAnswer(handle: Long, id: Long, answer: ByteArray?): ByteArray?
    @JvmStatic external fun matchFailed(handle: Long, id: Long): ByteArray?
    @JvmStatic external fun motion(handle: Long, timeMs: Long, yawRate: Double, accX: Double, accY: Double): ByteArray?
    @JvmStatic external fun reopenStop(handle: Long, id: ByteArray?): ByteArray?
    @JvmStatic external fun reportsOff(handle: Long): ByteArray?
    @JvmStatic external fun routeAnswer(handle: Long, id: Long, answer: ByteArray?): ByteArray?
    @JvmStatic external fun routeFailed(handle: Long, id: Long): ByteArray?
    @JvmStatic external fun routeParse(answer: ByteArray?): ByteArray?
    @JvmStatic external fun optionsFault(options: ByteArray?): ByteArray?
    @JvmStatic external fun check(kind: ByteArray?, text: ByteArray?, start: ByteArray?): ByteArray?
    @JvmStatic external fun setAvoid(handle: Long, avoid: ByteArray?): ByteArray?
    @JvmStatic external fun setStops(handle: Long, stops: ByteArray?): ByteArray?
    @JvmStatic external fun skipStop(handle: Long, id: ByteArray?): ByteArray?
    @JvmStatic external fun start(handle: Long, params: ByteArray?): ByteArray?
    @JvmStatic external fun startFreeDrive(handle: Long, params: ByteArray?): ByteArray?
    @JvmStatic external fun stop(handle: Long): ByteArray?
    @JvmStatic external fun stopStates(handle: Long): ByteArray?
    @JvmStatic external fun stopsLeft(handle: Long): ByteArray?
    @JvmStatic external fun tick(handle: Long, timeMs: Long): ByteArray?
    @JvmStatic external fun update(
        handle: Long, time: Long, lng: Double, lat: Double, speed: Double, course: Double, accuracy: Double,
    ): ByteArray?
}
