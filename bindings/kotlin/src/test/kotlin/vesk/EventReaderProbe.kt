package vesk

/** The two ways of reading an event array, for the benchmark of reading alone. */
object EventReaderProbe {
    fun fast(bytes: ByteArray): Int = Events.read(bytes).size
    fun plain(bytes: ByteArray): Int = Events.parse(String(bytes, Charsets.UTF_8)).size
}
